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

std::string isoTime(std::int64_t ms) {
  const Clock c = clockOf(ms);
  return pad(c.year, 4) + "-" + pad(c.month, 2) + "-" + pad(c.day, 2) + "T" + pad(c.hour, 2) + ":" +
         pad(c.minute, 2) + ":" + pad(c.second, 2) + "." + pad(c.milli, 3) + "Z";
}

std::string spaceTime(std::int64_t ms) {
  const Clock c = clockOf(ms);
  return pad(c.year, 4) + "-" + pad(c.month, 2) + "-" + pad(c.day, 2) + " " + pad(c.hour, 2) + ":" +
         pad(c.minute, 2) + ":" + pad(c.second, 2) + "," + pad(c.milli, 3);
}

std::string logMessage(Rng& rng, std::int64_t ms) {
  const std::string name = firstName(rng), last = lastName(rng);
  switch (rng.below(1000)) {
    case 0:
    case 1:
    case 2:
      return "Password reset requested for " + emailFor(rng, name, last);
    case 3:
      return "OTP sent to +91 " + mobile(rng) + " for login";
    case 4:
      return "Payment declined for card " + cardWritten(rng) + " reason=05";
    case 5:
      return "KYC check passed for PAN " + taxPan(rng);
    case 6: {
      const std::string card = AnyBrandCard(rng);
      const std::string expiry = pad(25 + rng.below(6), 2) + pad(1 + rng.below(12), 2);
      const std::string terminal = "POS terminal T" + std::to_string(rng.range(100, 999));
      return rng.chance(1, 2) ? terminal + " raw swipe %B" + card + "^" + last + "/" + name + "^" +
                                    expiry + "1010000000000?"
                              : terminal + " raw swipe ;" + card + "=" + expiry + "101000000?";
    }
    default:
      break;
  }
  switch (rng.below(9)) {
    case 0:
      return "GET /api/orders/" + std::to_string(rng.range(10000, 999999)) +
             " status=" + (rng.chance(9, 10) ? "200" : "404") +
             " took=" + std::to_string(rng.range(2, 900)) + "ms client=" + ipv4(rng) +
             " ts=" + std::to_string(ms);
    case 1:
      return "Processed batch " + std::to_string(rng.range(1, 500)) + " of 500 in " +
             std::to_string(rng.range(10, 9000)) + " ms, " + std::to_string(rng.range(0, 20000)) +
             " records, heap=" + std::to_string(rng.range(200, 4096)) + "MB";
    case 2:
      return "Connection from " + ipv4(rng) + ":" + std::to_string(rng.range(1024, 65535)) +
             " accepted, session=" + hex(rng, 32);
    case 3:
      return "Cache hit ratio 0." + pad(static_cast<std::int64_t>(rng.below(1000)), 3) +
             " for region orders at " + std::to_string(ms);
    case 4:
      return "User " + std::to_string(rng.range(1000, 9999999)) + " logged in from " + ipv4(rng) +
             " (session " + uuid(rng) + ")";
    case 5:
      return "Retry " + std::to_string(rng.range(1, 5)) + "/5 for job " + uuid(rng) + " after " +
             std::to_string(rng.range(100, 30000)) + "ms";
    case 6:
      return "Scheduled task report-export finished: rows=" +
             std::to_string(rng.range(0, 2000000)) +
             " bytes=" + std::to_string(rng.range(0, 2000000000)) +
             " elapsed=" + std::to_string(rng.range(1, 99999)) +
             "ms next=" + std::to_string(ms + 3600000);
    case 7:
      return "Order " + std::to_string(rng.range(100000000, 999999999)) + " shipped via " +
             rng.pick(std::vector<std::string>{"BlueDart", "Delhivery", "DTDC"}) + " awb " +
             std::to_string(rng.range(10000000000ll, 99999999999ll));
    default:
      return "GC pause " + std::to_string(rng.range(1, 400)) +
             "ms young=" + std::to_string(rng.range(1, 900)) +
             "M old=" + std::to_string(rng.range(100, 3000)) +
             "M epoch=" + std::to_string(ms / 1000);
  }
}

std::string appLogLine(Rng& rng, std::int64_t& ms) {
  ms += rng.range(0, 2500);
  static const std::vector<std::string> kLevels = {"INFO ", "INFO ", "INFO ",
                                                   "DEBUG", "WARN ", "ERROR"};
  static const std::vector<std::string> kLoggers = {
      "c.k.api.OrderController", "c.k.svc.PaymentService", "c.k.db.Pool", "c.k.auth.Login",
      "o.a.kafka.clients.NetworkClient"};
  return isoTime(ms) + " " + rng.pick(kLevels) + " [http-nio-8080-exec-" +
         std::to_string(rng.range(1, 64)) + "] " + rng.pick(kLoggers) + " - " + logMessage(rng, ms);
}

std::string javaLogLine(Rng& rng, std::int64_t& ms) {
  ms += rng.range(0, 4000);
  return spaceTime(ms) + " [worker-" + std::to_string(rng.range(1, 16)) + "] " +
         (rng.chance(1, 10) ? "WARN " : "INFO ") + "App - " + logMessage(rng, ms);
}

std::string accessLogLine(Rng& rng, std::int64_t& ms) {
  ms += rng.range(0, 800);
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Clock c = clockOf(ms);
  static const std::vector<std::string> kPaths = {"/",         "/index.html",   "/static/app.js",
                                                  "/api/cart", "/img/logo.png", "/checkout"};
  return ipv4(rng) + " - - [" + pad(c.day, 2) + "/" + kMonths[c.month - 1] + "/" +
         std::to_string(c.year) + ":" + pad(c.hour, 2) + ":" + pad(c.minute, 2) + ":" +
         pad(c.second, 2) + " +0530] \"GET " + rng.pick(kPaths) + "?v=" + hex(rng, 8) +
         " HTTP/1.1\" " + (rng.chance(19, 20) ? "200 " : "304 ") +
         std::to_string(rng.range(200, 500000)) +
         " \"https://shop.example.com/cart\" \"Mozilla/5.0 (X11; Linux x86_64) "
         "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36\"";
}

std::string customerRow(Rng& rng, std::int64_t& ms) {
  ms += rng.range(1000, 900000);
  const std::string first = firstName(rng), last = lastName(rng);
  const Clock c = clockOf(ms);
  return std::to_string(rng.range(100000, 999999)) + "," + first + " " + last + "," +
         emailFor(rng, first, last) + "," + mobileWritten(rng) + "," +
         (rng.chance(4, 5) ? cardWritten(rng) : "") + "," + pad(1 + rng.below(12), 2) + "/" +
         pad(25 + rng.below(6), 2) + "," + (rng.chance(2, 3) ? aadhaarWritten(rng) : "") + "," +
         (rng.chance(2, 3) ? taxPan(rng) : "") + "," + city(rng) + "," + pad(c.year, 4) + "-" +
         pad(c.month, 2) + "-" + pad(c.day, 2);
}

std::string orderRow(Rng& rng, std::int64_t& ms) {
  ms += rng.range(1000, 600000);
  return std::to_string(rng.range(100000000, 999999999)) + ",SKU-" + hex(rng, 6) + "," +
         std::to_string(rng.range(1, 12)) + "," + std::to_string(rng.range(49, 99999)) + "." +
         pad(static_cast<std::int64_t>(rng.below(100)), 2) + ",INR," + std::to_string(ms) + "," +
         city(rng) + "," + (rng.chance(1, 3) ? "PAID" : "PENDING");
}

std::string jsonLine(Rng& rng, std::int64_t& ms) {
  ms += rng.range(0, 5000);
  const std::string first = firstName(rng), last = lastName(rng);
  std::string s = "{\"event\":\"" +
                  rng.pick(std::vector<std::string>{"view", "add_to_cart", "checkout", "login"}) +
                  "\",\"ts\":" + std::to_string(ms) +
                  ",\"user\":{\"id\":" + std::to_string(rng.range(1000, 9999999));
  if (rng.chance(1, 20)) s += ",\"email\":\"" + emailFor(rng, first, last) + "\"";
  if (rng.chance(1, 60)) s += ",\"phone\":\"" + mobile(rng) + "\"";
  s += "},\"amount\":" + std::to_string(rng.range(0, 99999)) + "." +
       pad(static_cast<std::int64_t>(rng.below(100)), 2) +
       ",\"currency\":\"INR\",\"items\":" + std::to_string(rng.range(1, 9)) + ",\"ip\":\"" +
       ipv4(rng) + "\",\"session\":\"" + uuid(rng) + "\"";
  if (rng.chance(1, 400)) s += ",\"card\":\"" + cardWritten(rng) + "\"";
  return s + "}";
}

std::string codeLine(Rng& rng, std::int64_t&) {
  switch (rng.below(14)) {
    case 0:
      return "    private static final long TIMEOUT_MS = " +
             std::to_string(rng.range(100, 120000)) + "L;";
    case 1:
      return "    int[] sizes = {" + std::to_string(rng.range(1, 99)) + ", " +
             std::to_string(rng.range(100, 999)) + ", " + std::to_string(rng.range(1000, 9999)) +
             "};";
    case 2:
      return "    // TODO(" + firstName(rng) + "): see JIRA-" +
             std::to_string(rng.range(100, 9999)) + " before release";
    case 3:
      return "    if (mask & 0x" + hex(rng, 8) + ") { return " + std::to_string(rng.range(0, 255)) +
             "; }";
    case 4:
      return "    result = compute_" + word(rng) + "(ctx, " + word(rng) + ", " +
             std::to_string(rng.range(0, 64)) + ")";
    case 5:
      return "    assertEquals(" + std::to_string(rng.range(0, 1000000)) + ", service.total(\"" +
             hex(rng, 12) + "\"));";
    case 6:
      return "";
    case 7:
      return "    }";
    case 8:
      return "    def " + word(rng) + "_" + word(rng) +
             "(self, value, retries=" + std::to_string(rng.range(1, 9)) + "):";
    case 9:
      return "        log.info(\"" + sentence(rng, 3, 7) + "\")";
    case 10:
      if (rng.chance(1, 40)) return "    String TEST_CARD = \"" + AnyBrandCard(rng) + "\";";
      return "    String TEST_ID = \"" + hex(rng, 16) + "\";";
    case 11:
      return "#include <" + word(rng) + ".h>";
    case 12:
      return "  version = \"" + std::to_string(rng.range(0, 9)) + "." +
             std::to_string(rng.range(0, 30)) + "." + std::to_string(rng.range(0, 99)) + "\"";
    default:
      return "    for (int i = 0; i < n; ++i) { sum += values[i] * " +
             std::to_string(rng.range(2, 1000)) + "; }";
  }
}

std::string proseLine(Rng& rng, std::int64_t&) {
  std::string s;
  const int sentences = static_cast<int>(rng.range(1, 6));
  for (int i = 0; i < sentences; ++i) {
    if (i > 0) s += " ";
    switch (rng.below(400)) {
      case 0:
        s += "Her passport number is " + passportNo(rng) + " and it expires in 2031.";
        break;
      case 1:
        s += "Please confirm the CVV " + pad(rng.below(1000), 3) + " by phone.";
        break;
      case 2:
        s += "The security code on the back was not accepted.";
        break;
      case 3:
        s += "Reach me at " + emailFor(rng, firstName(rng), lastName(rng)) + ".";
        break;
      default:
        s += sentence(rng, 5, 18);
        break;
    }
  }
  return s;
}

std::string kycLine(Rng& rng, std::int64_t& ms) {
  ms += rng.range(60000, 9000000);
  const std::string first = firstName(rng), last = lastName(rng);
  switch (rng.below(5)) {
    case 0:
      return "Name: " + first + " " + last + "; Passport No.: " + passportNo(rng) + "; issued " +
             std::to_string(clockOf(ms).year - rng.range(1, 9));
    case 1:
      return "PAN " + taxPan(rng) + " verified on " + isoTime(ms);
    case 2:
      return "Aadhaar: " + aadhaarWritten(rng) + " (masked copy on file)";
    case 3:
      return "Mobile: " + mobileWritten(rng) + ", alt: " + mobileWritten(rng);
    default:
      return "Notes: " + sentence(rng, 6, 14);
  }
}

struct Kind {
  const char* dir;
  const char* prefix;
  const char* ext;
  int filesPerMille;  // share of the file count
  int bytesPerMille;  // share of the total size
  std::vector<LineFn> lines;
  const char* header;  // first line, or nullptr
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> kKinds = {
      {"logs/app", "app", ".log", 250, 280, {appLogLine}, nullptr},
      {"logs/java", "service", ".log", 90, 90, {javaLogLine}, nullptr},
      {"logs/web", "access", ".log", 60, 80, {accessLogLine}, nullptr},
      {"exports/customers",
       "customers",
       ".csv",
       40,
       80,
       {customerRow},
       "customer_id,full_name,email,mobile,card_number,card_expiry,aadhaar,pan,city,created"},
      {"exports/orders",
       "orders",
       ".csv",
       60,
       90,
       {orderRow},
       "order_id,sku,qty,unit_price,currency,created_ms,city,status"},
      {"events", "events", ".jsonl", 150, 150, {jsonLine}, nullptr},
      {"src", "module", ".java", 200, 90, {codeLine}, nullptr},
      {"docs", "notes", ".txt", 120, 90, {proseLine}, nullptr},
      {"kyc", "records", ".txt", 22, 50, {kycLine}, nullptr},
  };
  return kKinds;
}

std::string fileName(const char* prefix, int index, const char* ext) {
  return std::string(prefix) + "-" + pad(index, 4) + ext;
}

/// Lines of one kind until the file reaches target bytes.
std::string textFile(Rng& rng, const Kind& kind, std::uint64_t target) {
  std::string out;
  out.reserve(target + 1024);
  std::int64_t ms = 1704067200000ll + rng.range(0, 31536000000ll);
  if (kind.header != nullptr) (out += kind.header) += '\n';
  while (out.size() < target) {
    (out += rng.pick(kind.lines)(rng, ms)) += '\n';
  }
  return out;
}

/// A minified JSON array on one line: no line feed anywhere.
std::string minifiedJson(Rng& rng, std::uint64_t target) {
  std::string out = "[";
  std::int64_t ms = 1704067200000ll;
  while (out.size() < target) {
    if (out.size() > 1) out += ',';
    std::string rec = jsonLine(rng, ms);
    out += rec;
  }
  return out + "]";
}

std::string binaryFile(Rng& rng, std::uint64_t target) {
  std::string out;
  out.reserve(target);
  out +=
      "\x7f"
      "ELF\x02\x01\x01";
  out.append(9, '\0');
  while (out.size() < target) out += static_cast<char>(rng.below(256));
  return out;
}

}  // namespace

void GenerateCorpus(const CorpusOptions& options, const std::function<void(CorpusFile)>& out) {
  Rng rng(options.seed);
  const std::uint64_t total = options.totalBytes;
  // One large file without line feeds (4 %, at most 8 MiB so that a folder scan
  // with the default size limit reads it) and a few binary files (1 %).
  const std::uint64_t bigBytes = std::min<std::uint64_t>(total / 25, 8ull << 20);
  const std::uint64_t binaryBytes = total / 100;
  const std::uint64_t textBytes = total - bigBytes - binaryBytes;
  for (const Kind& kind : kinds()) {
    const int count = std::max(1, options.files * kind.filesPerMille / 1000);
    const std::uint64_t kindBytes =
        textBytes * static_cast<std::uint64_t>(kind.bytesPerMille) / 1000;
    const std::uint64_t mean =
        std::max<std::uint64_t>(kindBytes / static_cast<std::uint64_t>(count), 64);
    for (int i = 0; i < count; ++i) {
      // Sizes vary from a quarter to seven quarters of the mean.
      const std::uint64_t target = mean / 4 + rng.below(mean * 3 / 2 + 1);
      out(CorpusFile{std::string(kind.dir) + "/" + fileName(kind.prefix, i, kind.ext),
                     textFile(rng, kind, target)});
    }
  }
  out(CorpusFile{"dump/catalogue.min.json", minifiedJson(rng, bigBytes)});
  const int binaries = std::max(1, options.files / 125);
  for (int i = 0; i < binaries; ++i) {
    out(CorpusFile{"bin/" + fileName("blob", i, ".bin"),
                   binaryFile(rng, binaryBytes / static_cast<std::uint64_t>(binaries))});
  }
}

}  // namespace kestrune::bench
