// The realistic corpus: what a file share of a mid-sized company holds. Most
// lines hold nothing a detector reports; logs are full of timestamps, IP
// addresses and epoch-millisecond numbers; exports are dense with personal data.

#include "corpus.h"

#include <string>
#include <utility>
#include <vector>

#include "text_pieces.h"

namespace kestrune::bench {
namespace {

using LineFn = std::string (*)(Rng&, std::int64_t& clockMs);

// Keep this layout apart from the one in SpaceTime: here a T joins date and time, a dot precedes
// the milliseconds and a Z closes the stamp.
std::string IsoTime(std::int64_t ms) {
  const Clock c = ClockOf(ms);
  return Pad(c.year, 4) + "-" + Pad(c.month, 2) + "-" + Pad(c.day, 2) + "T" + Pad(c.hour, 2) + ":" +
         Pad(c.minute, 2) + ":" + Pad(c.second, 2) + "." + Pad(c.milli, 3) + "Z";
}

// Uses a space and a comma where IsoTime has T and a dot, and names no zone, so the two
// application log kinds show different digit and separator patterns.
std::string SpaceTime(std::int64_t ms) {
  const Clock c = ClockOf(ms);
  return Pad(c.year, 4) + "-" + Pad(c.month, 2) + "-" + Pad(c.day, 2) + " " + Pad(c.hour, 2) + ":" +
         Pad(c.minute, 2) + ":" + Pad(c.second, 2) + "," + Pad(c.milli, 3);
}

// Works in two stages. The first draw sends 7 messages in 1000 to a text with personal data: 3
// with an e-mail address and 1 each for the other four cases. The rest leave the switch and choose
// among nine everyday messages. Both names are drawn even when the message uses neither, so moving
// them into the cases would shift all later draws.
std::string LogMessage(Rng& rng, std::int64_t ms) {
  const std::string name = FirstName(rng), last = LastName(rng);
  switch (rng.Below(1000)) {
    case 0:
    case 1:
    case 2:
      return "Password reset requested for " + EmailFor(rng, name, last);
    case 3:
      return "OTP sent to +91 " + Mobile(rng) + " for login";
    case 4:
      return "Payment declined for card " + CardWritten(rng) + " reason=05";
    case 5:
      return "KYC check passed for PAN " + TaxPan(rng);
    case 6: {
      const std::string card = AnyBrandCard(rng);
      // The year comes first, from 25 to 30, then the month: year 27 and month 11 give "2711".
      // CustomerRow writes the month first.
      const std::string expiry = Pad(25 + rng.Below(6), 2) + Pad(1 + rng.Below(12), 2);
      const std::string terminal = "POS terminal T" + std::to_string(rng.Range(100, 999));
      // Half of the swipes carry the cardholder name between carets; the other half have just the
      // number, an equals sign and the expiry.
      return rng.Chance(1, 2) ? terminal + " raw swipe %B" + card + "^" + last + "/" + name + "^" +
                                    expiry + "1010000000000?"
                              : terminal + " raw swipe ;" + card + "=" + expiry + "101000000?";
    }
    default:
      break;
  }
  // These nine texts are equally likely and full of digit runs that are not personal data:
  // 13-digit millisecond times, a 10-digit time in seconds, 9-digit order numbers and 11-digit
  // shipment numbers.
  switch (rng.Below(9)) {
    case 0:
      return "GET /api/orders/" + std::to_string(rng.Range(10000, 999999)) +
             " status=" + (rng.Chance(9, 10) ? "200" : "404") +
             " took=" + std::to_string(rng.Range(2, 900)) + "ms client=" + Ipv4(rng) +
             " ts=" + std::to_string(ms);
    case 1:
      return "Processed batch " + std::to_string(rng.Range(1, 500)) + " of 500 in " +
             std::to_string(rng.Range(10, 9000)) + " ms, " + std::to_string(rng.Range(0, 20000)) +
             " records, heap=" + std::to_string(rng.Range(200, 4096)) + "MB";
    case 2:
      return "Connection from " + Ipv4(rng) + ":" + std::to_string(rng.Range(1024, 65535)) +
             " accepted, session=" + Hex(rng, 32);
    case 3:
      return "Cache hit ratio 0." + Pad(static_cast<std::int64_t>(rng.Below(1000)), 3) +
             " for region orders at " + std::to_string(ms);
    case 4:
      return "User " + std::to_string(rng.Range(1000, 9999999)) + " logged in from " + Ipv4(rng) +
             " (session " + Uuid(rng) + ")";
    case 5:
      return "Retry " + std::to_string(rng.Range(1, 5)) + "/5 for job " + Uuid(rng) + " after " +
             std::to_string(rng.Range(100, 30000)) + "ms";
    case 6:
      return "Scheduled task report-export finished: rows=" +
             std::to_string(rng.Range(0, 2000000)) +
             " bytes=" + std::to_string(rng.Range(0, 2000000000)) +
             " elapsed=" + std::to_string(rng.Range(1, 99999)) +
             "ms next=" + std::to_string(ms + 3600000);
    case 7:
      return "Order " + std::to_string(rng.Range(100000000, 999999999)) + " shipped via " +
             rng.Pick(std::vector<std::string>{"BlueDart", "Delhivery", "DTDC"}) + " awb " +
             std::to_string(rng.Range(10000000000ll, 99999999999ll));
    default:
      return "GC pause " + std::to_string(rng.Range(1, 400)) +
             "ms young=" + std::to_string(rng.Range(1, 900)) +
             "M old=" + std::to_string(rng.Range(100, 3000)) +
             "M epoch=" + std::to_string(ms / 1000);
  }
}

// The clock is passed by reference and only moves forward, so the lines of a file stay in time
// order. The message gets the same instant, which makes a ts= value agree with the stamp at the
// start of its line.
std::string AppLogLine(Rng& rng, std::int64_t& ms) {
  ms += rng.Range(0, 2500);
  // INFO fills three of six entries and so marks half the lines. The shorter names are padded to
  // five characters to keep the columns aligned.
  static const std::vector<std::string> kLevels = {"INFO ", "INFO ", "INFO ",
                                                   "DEBUG", "WARN ", "ERROR"};
  static const std::vector<std::string> kLoggers = {
      "c.k.api.OrderController", "c.k.svc.PaymentService", "c.k.db.Pool", "c.k.auth.Login",
      "o.a.kafka.clients.NetworkClient"};
  return IsoTime(ms) + " " + rng.Pick(kLevels) + " [http-nio-8080-exec-" +
         std::to_string(rng.Range(1, 64)) + "] " + rng.Pick(kLoggers) + " - " + LogMessage(rng, ms);
}

// Shares LogMessage with AppLogLine, so personal data turns up at the same rate of 7 lines in
// 1000; the stamp, the clock step and the level weights differ.
std::string JavaLogLine(Rng& rng, std::int64_t& ms) {
  ms += rng.Range(0, 4000);
  return SpaceTime(ms) + " [worker-" + std::to_string(rng.Range(1, 16)) + "] " +
         (rng.Chance(1, 10) ? "WARN " : "INFO ") + "App - " + LogMessage(rng, ms);
}

// Does not go through LogMessage, so the only thing here that points to a person is the client
// address.
std::string AccessLogLine(Rng& rng, std::int64_t& ms) {
  ms += rng.Range(0, 800);
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Clock c = ClockOf(ms);
  static const std::vector<std::string> kPaths = {"/",         "/index.html",   "/static/app.js",
                                                  "/api/cart", "/img/logo.png", "/checkout"};
  // The month indexes a zero-based table, so ClockOf has to give 1 to 12, as the date formats
  // above also expect.
  return Ipv4(rng) + " - - [" + Pad(c.day, 2) + "/" + kMonths[c.month - 1] + "/" +
         std::to_string(c.year) + ":" + Pad(c.hour, 2) + ":" + Pad(c.minute, 2) + ":" +
         Pad(c.second, 2) + " +0530] \"GET " + rng.Pick(kPaths) + "?v=" + Hex(rng, 8) +
         " HTTP/1.1\" " + (rng.Chance(19, 20) ? "200 " : "304 ") +
         std::to_string(rng.Range(200, 500000)) +
         " \"https://shop.example.com/cart\" \"Mozilla/5.0 (X11; Linux x86_64) "
         "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36\"";
}

// The ten fields must stay in the order of the header line given in Kinds. A customer without a
// card, identity number or tax number still gets the commas, so the columns do not shift. The
// expiry is written even when the card field is empty.
std::string CustomerRow(Rng& rng, std::int64_t& ms) {
  ms += rng.Range(1000, 900000);
  const std::string first = FirstName(rng), last = LastName(rng);
  const Clock c = ClockOf(ms);
  return std::to_string(rng.Range(100000, 999999)) + "," + first + " " + last + "," +
         EmailFor(rng, first, last) + "," + MobileWritten(rng) + "," +
         (rng.Chance(4, 5) ? CardWritten(rng) : "") + "," + Pad(1 + rng.Below(12), 2) + "/" +
         Pad(25 + rng.Below(6), 2) + "," + (rng.Chance(2, 3) ? AadhaarWritten(rng) : "") + "," +
         (rng.Chance(2, 3) ? TaxPan(rng) : "") + "," + City(rng) + "," + Pad(c.year, 4) + "-" +
         Pad(c.month, 2) + "-" + Pad(c.day, 2);
}

// The eight fields follow the orders header in Kinds. No personal data is generated here; the
// 9-digit order number and the 13-digit time are the long digit runs.
std::string OrderRow(Rng& rng, std::int64_t& ms) {
  ms += rng.Range(1000, 600000);
  return std::to_string(rng.Range(100000000, 999999999)) + ",SKU-" + Hex(rng, 6) + "," +
         std::to_string(rng.Range(1, 12)) + "," + std::to_string(rng.Range(49, 99999)) + "." +
         Pad(static_cast<std::int64_t>(rng.Below(100)), 2) + ",INR," + std::to_string(ms) + "," +
         City(rng) + "," + (rng.Chance(1, 3) ? "PAID" : "PENDING");
}

// Returns one object without a line feed of its own, because TextFile ends it with one while
// MinifiedJson joins objects with commas. Values go in unescaped, so the generators must not
// return quotes or backslashes.
std::string JsonLine(Rng& rng, std::int64_t& ms) {
  ms += rng.Range(0, 5000);
  const std::string first = FirstName(rng), last = LastName(rng);
  std::string s = "{\"event\":\"" +
                  rng.Pick(std::vector<std::string>{"view", "add_to_cart", "checkout", "login"}) +
                  "\",\"ts\":" + std::to_string(ms) +
                  ",\"user\":{\"id\":" + std::to_string(rng.Range(1000, 9999999));
  // The e-mail address and phone number belong to the user object, so they have to be added before
  // the brace that closes it below.
  if (rng.Chance(1, 20)) s += ",\"email\":\"" + EmailFor(rng, first, last) + "\"";
  if (rng.Chance(1, 60)) s += ",\"phone\":\"" + Mobile(rng) + "\"";
  s += "},\"amount\":" + std::to_string(rng.Range(0, 99999)) + "." +
       Pad(static_cast<std::int64_t>(rng.Below(100)), 2) +
       ",\"currency\":\"INR\",\"items\":" + std::to_string(rng.Range(1, 9)) + ",\"ip\":\"" +
       Ipv4(rng) + "\",\"session\":\"" + Uuid(rng) + "\"";
  // Added after the user object is closed, so the card is a field of the event itself, in about
  // one event of 400.
  if (rng.Chance(1, 400)) s += ",\"card\":\"" + CardWritten(rng) + "\"";
  return s + "}";
}

// The unnamed clock parameter is there to fit LineFn; code lines carry no time. The 14 shapes are
// equally likely and mix several languages, though the files are written as .java.
std::string CodeLine(Rng& rng, std::int64_t&) {
  switch (rng.Below(14)) {
    case 0:
      return "    private static final long TIMEOUT_MS = " +
             std::to_string(rng.Range(100, 120000)) + "L;";
    case 1:
      return "    int[] sizes = {" + std::to_string(rng.Range(1, 99)) + ", " +
             std::to_string(rng.Range(100, 999)) + ", " + std::to_string(rng.Range(1000, 9999)) +
             "};";
    case 2:
      return "    // TODO(" + FirstName(rng) + "): see JIRA-" +
             std::to_string(rng.Range(100, 9999)) + " before release";
    case 3:
      return "    if (mask & 0x" + Hex(rng, 8) + ") { return " + std::to_string(rng.Range(0, 255)) +
             "; }";
    case 4:
      return "    result = compute_" + Word(rng) + "(ctx, " + Word(rng) + ", " +
             std::to_string(rng.Range(0, 64)) + ")";
    case 5:
      return "    assertEquals(" + std::to_string(rng.Range(0, 1000000)) + ", service.total(\"" +
             Hex(rng, 12) + "\"));";
    case 6:
      // An empty line still adds a byte to the file, because TextFile appends the line feed.
      return "";
    case 7:
      return "    }";
    case 8:
      return "    def " + Word(rng) + "_" + Word(rng) +
             "(self, value, retries=" + std::to_string(rng.Range(1, 9)) + "):";
    case 9:
      return "        log.info(\"" + Sentence(rng, 3, 7) + "\")";
    case 10:
      // A card number needs this case and then one chance in 40, so it shows up in about 1 code
      // line of 560. Otherwise the line holds 16 hex characters in the same setting.
      if (rng.Chance(1, 40)) return "    String TEST_CARD = \"" + AnyBrandCard(rng) + "\";";
      return "    String TEST_ID = \"" + Hex(rng, 16) + "\";";
    case 11:
      return "#include <" + Word(rng) + ".h>";
    case 12:
      return "  version = \"" + std::to_string(rng.Range(0, 9)) + "." +
             std::to_string(rng.Range(0, 30)) + "." + std::to_string(rng.Range(0, 99)) + "\"";
    default:
      return "    for (int i = 0; i < n; ++i) { sum += values[i] * " +
             std::to_string(rng.Range(2, 1000)) + "; }";
  }
}

std::string ProseLine(Rng& rng, std::int64_t&) {
  std::string s;
  const int sentences = static_cast<int>(rng.Range(1, 6));
  for (int i = 0; i < sentences; ++i) {
    if (i > 0) s += " ";
    switch (rng.Below(400)) {
      case 0:
        s += "Her passport number is " + PassportNo(rng) + " and it expires in 2031.";
        break;
      case 1:
        s += "Please confirm the CVV " + Pad(rng.Below(1000), 3) + " by phone.";
        break;
      case 2:
        // The keyword stands here without any number near it, so the line has nothing to report.
        s += "The security code on the back was not accepted.";
        break;
      case 3:
        s += "Reach me at " + EmailFor(rng, FirstName(rng), LastName(rng)) + ".";
        break;
      default:
        s += Sentence(rng, 5, 18);
        break;
    }
  }
  return s;
}

// Four of the five equally likely shapes hold personal data, which makes this the densest text
// kind beside the customer export. The clock moves on by one minute to two and a half hours even
// for shapes that print no time.
std::string KycLine(Rng& rng, std::int64_t& ms) {
  ms += rng.Range(60000, 9000000);
  const std::string first = FirstName(rng), last = LastName(rng);
  switch (rng.Below(5)) {
    case 0:
      // The year of issue lies one to nine years before the year of the file's clock, so it is
      // never in the future of that clock.
      return "Name: " + first + " " + last + "; Passport No.: " + PassportNo(rng) + "; issued " +
             std::to_string(ClockOf(ms).year - rng.Range(1, 9));
    case 1:
      return "PAN " + TaxPan(rng) + " verified on " + IsoTime(ms);
    case 2:
      return "Aadhaar: " + AadhaarWritten(rng) + " (masked copy on file)";
    case 3:
      return "Mobile: " + MobileWritten(rng) + ", alt: " + MobileWritten(rng);
    default:
      return "Notes: " + Sentence(rng, 6, 14);
  }
}

// One row of the corpus plan. GenerateCorpus turns the two shares into a file count and a mean
// size, and TextFile fills each file from the line functions.
struct Kind {
  const char* dir;
  const char* prefix;
  const char* ext;
  int filesPerMille;  // share of the file count
  int bytesPerMille;  // share of the total size
  // TextFile picks one function for each line, so a kind can mix several. The list must not be
  // empty, because Pick takes a remainder by its size.
  std::vector<LineFn> lines;
  const char* header;  // first line, or nullptr
};

// The byte shares add up to 1000, so together the kinds use the whole text budget. The file shares
// add up to 992; the remaining 8 in 1000 match the binary files that GenerateCorpus adds. A new
// kind has to take its shares from the others to keep the totals.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kKinds = {
      {"logs/app", "app", ".log", 250, 280, {AppLogLine}, nullptr},
      {"logs/java", "service", ".log", 90, 90, {JavaLogLine}, nullptr},
      {"logs/web", "access", ".log", 60, 80, {AccessLogLine}, nullptr},
      {"exports/customers",
       "customers",
       ".csv",
       40,
       80,
       {CustomerRow},
       "customer_id,full_name,email,mobile,card_number,card_expiry,aadhaar,pan,city,created"},
      {"exports/orders",
       "orders",
       ".csv",
       60,
       90,
       {OrderRow},
       "order_id,sku,qty,unit_price,currency,created_ms,city,status"},
      {"events", "events", ".jsonl", 150, 150, {JsonLine}, nullptr},
      {"src", "module", ".java", 200, 90, {CodeLine}, nullptr},
      {"docs", "notes", ".txt", 120, 90, {ProseLine}, nullptr},
      {"kyc", "records", ".txt", 22, 50, {KycLine}, nullptr},
  };
  return kKinds;
}

std::string FileName(const char* prefix, int index, const char* ext) {
  return std::string(prefix) + "-" + Pad(index, 4) + ext;
}

/// Lines of one kind until the file reaches target bytes.
std::string TextFile(Rng& rng, const Kind& kind, std::uint64_t target) {
  std::string out;
  // The loop stops only after a line has reached the target, so a file runs over by part of a
  // line. The extra 1024 bytes leave room for that without another allocation.
  out.reserve(target + 1024);
  // Each file starts its clock at a random point within 365 days of a common base, so files of one
  // kind cover different periods.
  std::int64_t ms = 1704067200000ll + rng.Range(0, 31536000000ll);
  // The header counts towards the target size.
  if (kind.header != nullptr) (out += kind.header) += '\n';
  while (out.size() < target) {
    (out += rng.Pick(kind.lines)(rng, ms)) += '\n';
  }
  return out;
}

/// A minified JSON array on one line: no line feed anywhere.
std::string MinifiedJson(Rng& rng, std::uint64_t target) {
  // The opening bracket makes the size 1, so the check in the loop puts a comma before each record
  // except the first. A target of 0 or 1 gives an empty array.
  std::string out = "[";
  std::int64_t ms = 1704067200000ll;
  while (out.size() < target) {
    if (out.size() > 1) out += ',';
    std::string rec = JsonLine(rng, ms);
    out += rec;
  }
  return out + "]";
}

std::string BinaryFile(Rng& rng, std::uint64_t target) {
  std::string out;
  out.reserve(target);
  // The literal is split because E is a hex digit and would otherwise become part of the \x7f
  // escape.
  out +=
      "\x7f"
      "ELF\x02\x01\x01";
  // Brings the 7 bytes above to a 16-byte start with real NUL bytes. A target below 16 therefore
  // still gives a 16-byte file.
  out.append(9, '\0');
  while (out.size() < target) out += static_cast<char>(rng.Below(256));
  return out;
}

}  // namespace

// All files draw from one generator, so their order is part of the result: a different file count
// or a new kind changes the content of the files that come after it.
void GenerateCorpus(const CorpusOptions& options, const std::function<void(CorpusFile)>& out) {
  Rng rng(options.seed);
  const std::uint64_t total = options.totalBytes;
  // One large file without line feeds (4 %, at most 8 MiB so that a folder scan
  // with the default size limit reads it) and a few binary files (1 %).
  const std::uint64_t bigBytes = std::min<std::uint64_t>(total / 25, 8ull << 20);
  const std::uint64_t binaryBytes = total / 100;
  // Text takes what the other two leave, so bytes cut off by the 8 MiB cap go to the text kinds.
  // At the default total of 200 MiB, 4 % is exactly 8 MiB, and a larger total makes the cap bite.
  const std::uint64_t textBytes = total - bigBytes - binaryBytes;
  for (const Kind& kind : Kinds()) {
    // Integer division can give zero: 10 files at 22 in 1000 do. The minimum of one keeps each
    // kind in the corpus, so small requests produce more files than asked for.
    const int count = std::max(1, options.files * kind.filesPerMille / 1000);
    const std::uint64_t kindBytes =
        textBytes * static_cast<std::uint64_t>(kind.bytesPerMille) / 1000;
    // The floor of 64 bytes keeps files from being planned empty when the total is tiny.
    const std::uint64_t mean =
        std::max<std::uint64_t>(kindBytes / static_cast<std::uint64_t>(count), 64);
    for (int i = 0; i < count; ++i) {
      // Sizes vary from a quarter to seven quarters of the mean.
      const std::uint64_t target = mean / 4 + rng.Below(mean * 3 / 2 + 1);
      out(CorpusFile{std::string(kind.dir) + "/" + FileName(kind.prefix, i, kind.ext),
                     TextFile(rng, kind, target)});
    }
  }
  out(CorpusFile{"dump/catalogue.min.json", MinifiedJson(rng, bigBytes)});
  // One binary file for every 125 requested, so 8 at the default of 1000, and never fewer than
  // one. They share the binary budget evenly.
  const int binaries = std::max(1, options.files / 125);
  for (int i = 0; i < binaries; ++i) {
    out(CorpusFile{"bin/" + FileName("blob", i, ".bin"),
                   BinaryFile(rng, binaryBytes / static_cast<std::uint64_t>(binaries))});
  }
}

}  // namespace kestrune::bench
