// OpenDocument: text, spreadsheets and presentations (and drawings, whose
// pages are read as slides). Its text is in content.xml; the headers and
// footers of a text document are in styles.xml.

#include <string>
#include <string_view>
#include <vector>

#include "formats/office_flow.h"
#include "formats/office_package.h"
#include "formats/office_sheets.h"
#include "formats/readers.h"

namespace kestrune {
namespace {

enum class OdfKind { kNone, kText, kSheets, kSlides };

constexpr std::string_view kContent = "content.xml";
constexpr std::string_view kStyles = "styles.xml";

// Only the start of what follows the prefix is compared, so a variant such as "text-template"
// counts as text. A type of the family with none of these names gives kNone, which makes ReadOdf
// look at the body instead.
OdfKind KindOfMediaType(std::string_view type) {
  constexpr std::string_view kPrefix = "application/vnd.oasis.opendocument.";
  if (!type.starts_with(kPrefix)) return OdfKind::kNone;
  type.remove_prefix(kPrefix.size());
  if (type.starts_with("text")) return OdfKind::kText;
  if (type.starts_with("spreadsheet")) return OdfKind::kSheets;
  if (type.starts_with("presentation") || type.starts_with("graphics")) return OdfKind::kSlides;
  return OdfKind::kNone;
}

// The kind the body of content.xml holds, for a package without its media type.
OdfKind KindOfBody(const pugi::xml_node& body) {
  // The first element with a known name decides. A null body has no children, so it ends as kNone.
  for (const pugi::xml_node& child : body.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(child);
    if (local == "text") return OdfKind::kText;
    if (local == "spreadsheet") return OdfKind::kSheets;
    if (local == "presentation" || local == "drawing") return OdfKind::kSlides;
  }
  return OdfKind::kNone;
}

// first is shared by successive calls that build one text, so the line break goes between groups
// as well as lines and none trails. Testing text.empty() instead would lose a leading empty line:
// {"", "a"} must give "\na".
void AppendLines(const std::vector<std::string>& lines, std::string& text, bool& first) {
  for (const std::string& line : lines) {
    if (!first) text += '\n';
    text += line;
    first = false;
  }
}

// The headers of every page style, then their footers.
void ReadHeadersAndFooters(const pugi::xml_node& root, TextFlow& flow,
                           std::vector<std::string>& headers, std::vector<std::string>& footers) {
  for (const pugi::xml_node& page : XmlChild(root, "master-styles").children()) {
    if (page.type() != pugi::node_element || XmlLocalName(page) != "master-page") continue;
    for (const pugi::xml_node& part : page.children()) {
      if (part.type() != pugi::node_element) continue;
      const std::string_view local = XmlLocalName(part);
      // The prefix test also takes in variants such as "header-left".
      if (local.starts_with("header")) flow.Read(part, headers);
      if (local.starts_with("footer")) flow.Read(part, footers);
    }
  }
}

}  // namespace

// Settles the kind first, then reads by it. Sheets go to the sink one by one, while slides and
// text are gathered and sent once at the end, followed by the parts that were not read whole.
Status ReadOdf(std::string_view bytes, int64_t limit, ContentSink& sink) {
  PackageListing listing;
  const Status listed = ListPackage(
      bytes, limit,
      [](std::string_view name) {
        return name == "mimetype" || name == kContent || name == kStyles;
      },
      listing);
  if (!listed.Ok()) return listed;

  std::vector<std::string> skipped;
  // A part the package does not hold returns false silently; one it lists but that cannot be kept
  // or parsed is also noted as skipped. A document without styles.xml is thus not reported as
  // incomplete.
  const auto parse = [&](std::string_view part, pugi::xml_document& doc) {
    const auto found = listing.kept.find(part);
    if (found != listing.kept.end() && ParseXmlPart(found->second, doc)) return true;
    if (listing.Has(part)) skipped.emplace_back(part);
    return false;
  };
  pugi::xml_document content;
  const bool haveContent = parse(kContent, content);
  const pugi::xml_node body = XmlChild(content.document_element(), "body");
  const auto mediaType = listing.kept.find("mimetype");
  OdfKind kind =
      mediaType != listing.kept.end() ? KindOfMediaType(mediaType->second) : OdfKind::kNone;
  // The media type wins when it names a known kind; the body settles it only when that member is
  // absent or unrecognised.
  if (kind == OdfKind::kNone) kind = KindOfBody(body);
  if (kind == OdfKind::kNone) return Status::Error("not an office document");

  std::string text;
  bool first = true;
  TextFlow flow(kOdfText, limit);
  // Starts from content.xml alone, but a text document can still set it through styles.xml, so its
  // headers and footers survive damaged content.
  bool readAny = haveContent;
  if (kind == OdfKind::kSheets) {
    if (!haveContent) return Status::Error("damaged office document: its content cannot be read");
    TextBudget budget(limit);
    std::vector<Sheet> sheets;
    const bool whole = OdsSheets(XmlChild(body, "spreadsheet"), limit, budget, sheets);
    for (const Sheet& sheet : sheets) {
      // A stop asked for by the sink is a normal end, not an error, and nothing more is sent,
      // skipped parts included.
      if (sink.Stopped()) return OkStatus();
      EmitSheet(sheet.name, sheet.rows, sink);
    }
    if (!whole) skipped.emplace_back(kContent);
  } else if (kind == OdfKind::kSlides) {
    std::vector<std::string> lines;
    pugi::xml_node slides = XmlChild(body, "presentation");
    // A drawing has no presentation element; the null node tests false and its pages are looked up
    // under "drawing".
    if (!slides) slides = XmlChild(body, "drawing");
    for (const pugi::xml_node& page : slides.children()) {
      if (page.type() != pugi::node_element || XmlLocalName(page) != "page") continue;
      flow.Read(page, lines);
      flow.Read(XmlChild(page, "notes"), lines);
    }
    if (flow.Full()) skipped.emplace_back(kContent);
    AppendLines(lines, text, first);
    AppendLines(flow.comments, text, first);
  } else {
    std::vector<std::string> lines;
    std::vector<std::string> headers;
    std::vector<std::string> footers;
    flow.Read(XmlChild(body, "text"), lines);
    if (flow.Full()) skipped.emplace_back(kContent);
    pugi::xml_document styles;
    if (parse(kStyles, styles)) {
      readAny = true;
      // One budget covers both parts, so its state before the headers tells which part ran out. If
      // the body spent it, only content.xml is reported; if it runs out here, only styles.xml is.
      const bool cut = flow.Full();
      ReadHeadersAndFooters(styles.document_element(), flow, headers, footers);
      if (!cut && flow.Full()) skipped.emplace_back(kStyles);
    }
    // This must follow the reading of headers and footers, because notes and comments met there
    // are added to the same vectors of flow.
    for (const auto* part :
         {&lines, &headers, &footers, &flow.footnotes, &flow.endnotes, &flow.comments}) {
      AppendLines(*part, text, first);
    }
  }
  if (!readAny) return Status::Error("damaged office document: its content cannot be read");
  if (sink.Stopped()) return OkStatus();
  // An empty document sends no text and still succeeds.
  if (!text.empty()) sink.Text(text, "");
  for (const std::string& part : skipped) sink.SkippedMember(part);
  return OkStatus();
}

}  // namespace kestrune
