/*
 * Makes short random strings by picking from fixed word tables or drawing characters one by one
 * from the caller's Rng, so results depend on the draws already made on it. The "Written"
 * functions take a plain number from a generator, sometimes spoil a digit, and then choose a
 * layout. ClockOf and Pad draw nothing: they split a time into its parts and fill numbers with
 * zeros.
 */
#include "text_pieces.h"

#include <vector>

namespace kestrune::bench {
namespace {

const std::vector<std::string> kFirst = {
    "Priya",  "Rahul",  "Ananya", "Vikram", "Sneha",    "Arjun",  "Meera", "Rohan",   "Kavya",
    "Aditya", "Ishaan", "Diya",   "Karan",  "Pooja",    "Sanjay", "Neha",  "Amit",    "Lakshmi",
    "John",   "Maria",  "Wei",    "Fatima", "Olusegun", "Elena",  "Tomas", "Hiroshi", "Aisha"};
const std::vector<std::string> kLast = {
    "Sharma", "Patel",  "Iyer",  "Reddy",  "Nair",  "Gupta",  "Singh",  "Das",
    "Menon",  "Rao",    "Kumar", "Joshi",  "Bose",  "Mehta",  "Kapoor", "Chopra",
    "Smith",  "Garcia", "Zhang", "Okafor", "Novak", "Tanaka", "Haddad", "Fischer"};
const std::vector<std::string> kCities = {"Mumbai",    "Delhi",  "Bengaluru", "Chennai", "Kolkata",
                                          "Hyderabad", "Pune",   "Jaipur",    "Lucknow", "Kochi",
                                          "Indore",    "Nagpur", "Surat",     "Bhopal"};
const std::vector<std::string> kDomains = {"example.com", "example.in", "mail.example.org",
                                           "corp.example.net", "example.co.in"};
// Entries must start with a lower-case letter, because Sentence capitalises by plain arithmetic.
const std::vector<std::string> kWords = {
    "the",      "of",       "and",     "to",         "in",       "is",      "that",     "for",
    "it",       "as",       "was",     "with",       "be",       "by",      "on",       "not",
    "this",     "are",      "at",      "from",       "have",     "or",      "an",       "they",
    "which",    "one",      "you",     "were",       "all",      "we",      "when",     "there",
    "can",      "more",     "if",      "no",         "out",      "so",      "what",     "time",
    "up",       "other",    "into",    "than",       "its",      "only",    "new",      "some",
    "could",    "these",    "two",     "may",        "then",     "first",   "any",      "like",
    "customer", "account",  "payment", "service",    "report",   "team",    "quarter",  "review",
    "policy",   "data",     "records", "branch",     "process",  "system",  "support",  "update",
    "meeting",  "approval", "invoice", "settlement", "audit",    "ledger",  "balance",  "transfer",
    "request",  "schedule", "budget",  "vendor",     "contract", "release", "incident", "customer"};

// February has its common-year length here; ClockOf adds the leap day.
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2024 and 2000 are leap years, 1900 is not.
bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// Gives UTC, with no time zone applied. epochMs must not be negative, since the remainders would
// then be negative too. For 1709164800000 there are 19782 days; the years up to 2023 take 19723
// and leave 59, January takes 31, and the remaining 28 is less than the 29 days of that February,
// so the date is 2024-02-29.
Clock ClockOf(std::int64_t epochMs) {
  Clock c{};
  std::int64_t secs = epochMs / 1000;
  c.milli = static_cast<int>(epochMs % 1000);
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem % 3600 / 60);
  c.second = static_cast<int>(rem % 60);
  // Leap(y++) in the loop tests the current year and then moves on, so the days taken off are
  // those of the year just left.
  int y = 1970;
  while (days >= (Leap(y) ? 366 : 365)) days -= Leap(y++) ? 366 : 365;
  int m = 0;
  for (;; ++m) {
    const int len = kDaysInMonth[m] + (m == 1 && Leap(y) ? 1 : 0);
    if (days < len) break;
    days -= len;
  }
  c.year = y;
  // m counts from 0 and days is the number of full days before the date, so both go up by one.
  c.month = m + 1;
  c.day = static_cast<int>(days) + 1;
  return c;
}

// Fills but never cuts: 7 at width 3 gives 007, while 12345 at width 4 stays whole. A minus sign
// would end up behind the zeros, so v should not be negative.
std::string Pad(std::int64_t v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

std::string Ipv4(Rng& rng) {
  const int first = static_cast<int>(rng.Pick(std::vector<std::int64_t>{10, 172, 192, 203, 49}));
  // The last part runs from 1 to 254, which leaves out 0 and 255.
  return std::to_string(first) + "." + std::to_string(rng.Below(256)) + "." +
         std::to_string(rng.Below(256)) + "." + std::to_string(1 + rng.Below(254));
}

std::string Hex(Rng& rng, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < digits; ++i) s += kHex[rng.Below(16)];
  return s;
}

std::string Uuid(Rng& rng) {
  // The fixed 4 is the version digit of a random UUID, and the fixed a is one of the variant
  // digits 8, 9, a and b.
  return Hex(rng, 8) + "-" + Hex(rng, 4) + "-4" + Hex(rng, 3) + "-a" + Hex(rng, 3) + "-" +
         Hex(rng, 12);
}

std::string FirstName(Rng& rng) { return rng.Pick(kFirst); }
std::string LastName(Rng& rng) { return rng.Pick(kLast); }
std::string City(Rng& rng) { return rng.Pick(kCities); }
std::string Word(Rng& rng) { return rng.Pick(kWords); }

// minWords should be at least 1: with no words the result is just a full stop.
std::string Sentence(Rng& rng, int minWords, int maxWords) {
  const int n = static_cast<int>(rng.Range(minWords, maxWords));
  std::string s;
  for (int i = 0; i < n; ++i) {
    std::string w = Word(rng);
    // w is a copy, so the table keeps its lower-case word.
    if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (i > 0) s += (rng.Chance(1, 12) ? ", " : " ");
    s += w;
  }
  return s + ".";
}

// Priya Nair becomes priya.nair, priyanair42, pnair or priya_n before the @. Only ASCII capitals
// are lowered; other characters pass through as given.
std::string EmailFor(Rng& rng, const std::string& first, const std::string& last) {
  std::string local;
  switch (rng.Below(4)) {
    case 0:
      local = first + "." + last;
      break;
    case 1:
      local = first + last + std::to_string(rng.Below(100));
      break;
    case 2:
      local = first.substr(0, 1) + last;
      break;
    default:
      local = first + "_" + last.substr(0, 1);
      break;
  }
  for (char& c : local) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return local + "@" + rng.Pick(kDomains);
}

std::string Mobile(Rng& rng) {
  std::string s(1, static_cast<char>('6' + rng.Below(4)));
  while (s.size() < 10) s += static_cast<char>('0' + rng.Below(10));
  return s;
}

std::string MobileWritten(Rng& rng) {
  const std::string m = Mobile(rng);
  // Draws 4 and 5 both fall to the default, the bare ten digits.
  switch (rng.Below(6)) {
    case 0:
      return "+91 " + m;
    case 1:
      return "+91-" + m;
    case 2:
      return "91" + m;  // prefix glued on: not a mobile number by the rules
    case 3:
      return m.substr(0, 5) + " " + m.substr(5);
    default:
      return m;
  }
}

std::string CardWritten(Rng& rng) {
  std::string d = AnyBrandCard(rng);
  // Raising one digit by one, with 9 going to 0, always breaks the Luhn sum, so these numbers look
  // right but fail validation.
  if (rng.Chance(1, 8)) d[d.size() / 2] = static_cast<char>('0' + (d[d.size() / 2] - '0' + 1) % 10);
  switch (rng.Below(4)) {
    case 0:
    case 1:
      return d;
    case 2:
    case 3: {
      const char sep = rng.Chance(1, 2) ? ' ' : '-';
      std::string out;
      for (std::size_t i = 0; i < d.size(); ++i) {
        // Groups are counted from the left, so a 15-digit number ends in a group of three.
        if (i > 0 && i % 4 == 0) out += sep;
        out += d[i];
      }
      return out;
    }
  }
  return d;
}

std::string AadhaarWritten(Rng& rng) {
  std::string a = AadhaarNumber(rng);
  // Verhoeff catches every change of a single digit, so this always makes the number invalid. The
  // first digit is untouched and stays 2 to 9.
  if (rng.Chance(1, 6)) a[5] = static_cast<char>('0' + (a[5] - '0' + 3) % 10);
  if (rng.Chance(1, 3)) return a;
  // Drawn once, so both gaps have the same separator.
  const char sep = rng.Chance(3, 4) ? ' ' : '-';
  return a.substr(0, 4) + sep + a.substr(4, 4) + sep + a.substr(8);
}

std::string TaxPan(Rng& rng) {
  static const char kType[] = "ABCFGHLJPT";
  std::string s;
  for (int i = 0; i < 3; ++i) s += static_cast<char>('A' + rng.Below(26));
  // The 10 must match the number of letters in kType; a larger bound could pick its terminating
  // zero.
  s += kType[rng.Below(10)];
  s += static_cast<char>('A' + rng.Below(26));
  s += Pad(static_cast<std::int64_t>(rng.Below(10000)), 4);
  s += static_cast<char>('A' + rng.Below(26));
  return s;
}

std::string PassportNo(Rng& rng) {
  // Padding keeps the length fixed: a draw of 42 becomes 0000042.
  return std::string(1, static_cast<char>('A' + rng.Below(26))) +
         Pad(static_cast<std::int64_t>(rng.Below(10000000)), 7);
}

}  // namespace kestrune::bench
