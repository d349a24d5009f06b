#pragma once
// Small pieces of realistic text shared by the corpus generators: dates,
// addresses, names, identifiers in their many written forms.

#include <cstdint>
#include <string>

#include "corpus.h"

namespace kestrune::bench {

/// "YYYY-MM-DD", "HH:MM:SS" and the parts of an epoch-millisecond time.
struct Clock {
  int year, month, day, hour, minute, second, milli;
};
Clock ClockOf(std::int64_t epochMs);

std::string Pad(std::int64_t v, int width);
std::string Ipv4(Rng& rng);
std::string Hex(Rng& rng, int digits);
std::string Uuid(Rng& rng);
std::string FirstName(Rng& rng);
std::string LastName(Rng& rng);
std::string City(Rng& rng);
std::string Word(Rng& rng);
/// A sentence of plain words, capitalised and ending with a full stop.
std::string Sentence(Rng& rng, int minWords, int maxWords);
std::string EmailFor(Rng& rng, const std::string& first, const std::string& last);
/// Ten digits beginning 6 to 9.
std::string Mobile(Rng& rng);
/// A mobile number in one of the forms people write: bare, with +91, with
/// the prefix glued on, with a space inside.
std::string MobileWritten(Rng& rng);
/// A card number of any brand, mostly valid, written with or without groups.
std::string CardWritten(Rng& rng);
/// An Aadhaar-like number, mostly Verhoeff-valid, in groups or not.
std::string AadhaarWritten(Rng& rng);
/// A tax PAN: three capitals, a holder-type letter, a capital, four digits, a capital.
std::string TaxPan(Rng& rng);
/// A passport number: a capital and seven digits.
std::string PassportNo(Rng& rng);

}  // namespace kestrune::bench
