#include "detect/known_test_cards.h"

#include <algorithm>
#include <array>

namespace kestrune {
namespace {

// The test card numbers of the developer documentation of the card networks and
// the payment processors, each listed once, under the first source below that
// publishes it (most of the classic numbers appear in several):
//   Stripe, "Testing":
//     https://docs.stripe.com/testing
//   Braintree (PayPal), "Credit cards: testing and go live" and "Testing":
//     https://developer.paypal.com/braintree/docs/guides/credit-cards/testing-go-live
//     https://developer.paypal.com/braintree/docs/reference/general/testing
//   PayPal Payflow Gateway, "Test transactions":
//     https://developer.paypal.com/api/nvp-soap/payflow/integration-guide/test-transactions/
//   Authorize.net (a Visa company), "Testing guide":
//     https://developer.authorize.net/hello_world/testing_guide/
//   Adyen, "Test card numbers":
//     https://docs.adyen.com/development-resources/test-cards-and-credentials/test-card-numbers
//   Worldpay, "Card payment testing" and "Payments API: testing":
//     https://developer.worldpay.com/docs/access-worldpay/testing/payments-test-values/
//     https://developer.worldpay.com/products/payments/testing
//   Mastercard Gateway, "Test and go live":
//     https://test-gateway.mastercard.com/api/documentation/integrationGuidelines/supportedFeatures/testAndGoLive.html
// Left out: numbers to which BrandOf gives no brand, since the card check never
// reports them (UnionPay's 62 numbers, Stripe's 16-digit Diners Club
// 3056930009020004, Authorize.net's JCB 3088000000000017).
constexpr std::string_view kListed[] = {
    // Stripe: cards by brand.
    "4242424242424242",
    "4000056655665556",
    "5555555555554444",
    "2223003122003222",
    "5200828282828210",
    "5105105105105100",
    "378282246310005",
    "371449635398431",
    "6011111111111117",
    "6011000990139424",
    "6011981111111113",
    "36227206271667",
    "6555900000604105",
    "3566002020360505",
    // Stripe: declines, card checks, fraud, disputes and balance.
    "4000000000000002",
    "4000000000009995",
    "4000000000009987",
    "4000000000009979",
    "4000000000000069",
    "4000000000000127",
    "4000000000000119",
    "4000000000006975",
    "4100000000000019",
    "4000000000004954",
    "4000000000009235",
    "4000000000000259",
    "4000000000001976",
    "4000000000005423",
    "4000000000000077",
    "4000000000000093",
    "4000000000000341",
    "4000000000000010",
    "4000000000000028",
    "4000000000000036",
    "4000000000000044",
    "4000000000000101",
    // Stripe: 3D Secure.
    "4000002500003155",
    "4000002760003184",
    "4000008260003178",
    "4000000000003220",
    "4000000000003063",
    "4000000000003055",
    // Stripe: cards by country.
    "4000000760000002",
    "4000001240000000",
    "4000004840008001",
    "4000000400000008",
    "4000000560000004",
    "4000002080000001",
    "4000002460000001",
    "4000002500000003",
    "4000002760000016",
    "4000003720000005",
    "4000003800000008",
    "4000005280000002",
    "4000006200000007",
    "4000007240000007",
    "4000008260000000",
    "4000000360000006",
    "4000001560000002",
    "4000003440000004",
    "4000003560000008",
    "4000003920000003",
    "4000007020000003",
    // Braintree.
    "378734493671000",
    "36259600000004",
    "38520000023237",
    "30569309025904",
    "6011000991300009",
    "3530111333300000",
    "6304000000000000",
    "2223000048400011",
    "4111111111111111",
    "4005519200000004",
    "4009348888881881",
    "4012000033330026",
    "4012000077777777",
    "4012888888881881",
    "4217651111111119",
    "4500600000000061",
    "4000111111111115",
    // PayPal Payflow Gateway.
    "2221000000000009",
    "2223016768739313",
    "4222222222222",
    "4999991111111113",
    "4999992222222229",
    "5199999999999991",
    "5299999999999990",
    // Authorize.net.
    "370000000000002",
    "6011000000000012",
    "38000000000006",
    "4007000000027",
    "4012888818888",
    "5424000000000015",
    "2223000010309703",
    "2223000010309711",
    // Adyen.
    "5100081112223332",
    "5100290029002909",
    "5577000055770004",
    "5136333333333335",
    "5585558555855583",
    "5555444433331111",
    "5500000000000004",
    "4988438843884305",
    "4166676667666746",
    "4646464646464644",
    "4400000000000008",
    "4977949494949497",
    "36006666333344",
    "6011601160116611",
    "3569990010095841",
    "2222400070000005",
    "5555341244441115",
    "4111111145551142",
    // Worldpay.
    "343434343434343",
    "6011000400000000",
    "3528000700000000",
    "6759649826438453",
    "5454545454545454",
    "5163613613613613",
    "4444333322221111",
    "4911830000000",
    "4917610000000000",
    "4462030000000000",
    "4917610000000000003",
    "4917300800000000",
    "4000000000002701",
    "5200000000002235",
    "340000000002708",
    "6011000000002117",
    // Mastercard Gateway.
    "5123450000000008",
    "2223000000000007",
    "5111111111111118",
    "4508750015741019",
    "345678901234564",
};

/// kListed in ascending order, for a binary search.
constexpr auto kSorted = [] {
  std::array<std::string_view, std::size(kListed)> sorted{};
  std::copy(std::begin(kListed), std::end(kListed), sorted.begin());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}();

static_assert(std::adjacent_find(kSorted.begin(), kSorted.end()) == kSorted.end(),
              "a test card number is listed twice");

}  // namespace

bool IsWellKnownTestCard(std::string_view d) {
  return std::binary_search(kSorted.begin(), kSorted.end(), d);
}

std::span<const std::string_view> WellKnownTestCards() { return kSorted; }

}  // namespace kestrune
