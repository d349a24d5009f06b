#pragma once
// The card numbers that card networks and payment processors publish for
// testing. They turn up in sample data, fixtures, logs of test payments and
// documentation, and belong to no cardholder.

#include <span>
#include <string_view>

namespace kestrune {

/// Whether d (ASCII digits, no separators) is one of the well-known test card
/// numbers. Every number on the list has 13 to 19 digits, a brand (BrandOf) and
/// a valid Luhn check digit, so only a number that CheckCards reports matches.
bool IsWellKnownTestCard(std::string_view d);

/// The whole list in ascending byte order, each number once.
std::span<const std::string_view> WellKnownTestCards();

}  // namespace kestrune
