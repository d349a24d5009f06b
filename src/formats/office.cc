// Office Open XML: Word documents, Excel workbooks and PowerPoint decks. The
// zip is read twice: a first look keeps the small parts that say what the
// document is and where its text lives ([Content_Types].xml, the
// relationships, the workbook or presentation part, the shared strings), a
// second reads the parts with the text one at a time, so no more than one of
// them is held at once besides the text it gave. A part larger than the limit,
// or not well-formed, is passed over and named to the sink as skipped; so is
// what follows once the text reaches the limit.

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/office_flow.h"
#include "formats/office_package.h"
#include "formats/office_sheets.h"
#include "formats/readers.h"

namespace kestrune {
namespace {

enum class OoxmlKind { kNone, kWord, kSheets, kSlides };

struct MainPart {
  OoxmlKind kind = OoxmlKind::kNone;
  std::string part;  ///< "word/document.xml", "xl/workbook.xml", "ppt/presentation.xml"
};

using PartSet = std::set<std::string, std::less<>>;

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool IsPackageMetadata(std::string_view name) {
  if (name == "[Content_Types].xml" || EndsWith(name, ".rels")) return true;
  const std::string_view file = name.substr(PartFolder(name).size());
  return file == "workbook.xml" || file == "presentation.xml" || file == "sharedStrings.xml";
}

OoxmlKind KindOfContentType(std::string_view type) {
  if (!EndsWith(type, ".main+xml")) return OoxmlKind::kNone;
  const auto has = [&](std::string_view word) { return type.find(word) != std::string_view::npos; };
  if (has("wordprocessingml") || has("ms-word")) return OoxmlKind::kWord;
  if (has("spreadsheetml") || has("ms-excel")) return OoxmlKind::kSheets;
  if (has("presentationml") || has("ms-powerpoint")) return OoxmlKind::kSlides;
  return OoxmlKind::kNone;
}

// The main part as the part list names it by its content type, or else by the
// names the programs give it.
MainPart FindMainPart(const PackageListing& listing) {
  const auto types = listing.kept.find("[Content_Types].xml");
  pugi::xml_document doc;
  if (types != listing.kept.end() && ParseXmlPart(types->second, doc)) {
    for (const pugi::xml_node& entry : doc.document_element().children()) {
      if (entry.type() != pugi::node_element || XmlLocalName(entry) != "Override") continue;
      const OoxmlKind kind = KindOfContentType(XmlAttribute(entry, "ContentType"));
      std::string part = ResolvePartName("", XmlAttribute(entry, "PartName"));
      if (kind != OoxmlKind::kNone && listing.Has(part)) return {kind, std::move(part)};
    }
  }
  static const std::array<std::pair<std::string_view, OoxmlKind>, 3> kDefaults = {{
      {"word/document.xml", OoxmlKind::kWord},
      {"xl/workbook.xml", OoxmlKind::kSheets},
      {"ppt/presentation.xml", OoxmlKind::kSlides},
  }};
  for (const auto& [part, kind] : kDefaults) {
    if (listing.Has(part)) return {kind, std::string(part)};
  }
  if (!NumberedParts(listing, "xl/worksheets/", "sheet").empty()) {
    return {OoxmlKind::kSheets, "xl/workbook.xml"};
  }
  if (!NumberedParts(listing, "ppt/slides/", "slide").empty()) {
    return {OoxmlKind::kSlides, "ppt/presentation.xml"};
  }
  return {};
}

// Parses a part the first look kept; a part that is there but could not be
// read goes to skipped.
bool ParseKept(const PackageListing& listing, const std::string& part, pugi::xml_document& doc,
               std::vector<std::string>& skipped) {
  const auto found = listing.kept.find(part);
  if (found != listing.kept.end() && ParseXmlPart(found->second, doc)) return true;
  if (found != listing.kept.end() || listing.unread.count(part) != 0) skipped.push_back(part);
  return false;
}

// The part a relationship of the main part with this type leads to ("" when none).
std::string RelatedPart(const std::vector<PartRelationship>& relationships, std::string_view type) {
  for (const PartRelationship& r : relationships) {
    if (EndsWith(r.type, type)) return r.part;
  }
  return {};
}

std::string PartById(const std::vector<PartRelationship>& relationships, std::string_view id) {
  for (const PartRelationship& r : relationships) {
    if (r.id == id) return r.part;
  }
  return {};
}

// Hands what was read to sink: the text, then the parts passed over. An error
// only when nothing at all could be read.
Status HandOver(const PartsRead& parts, std::string_view text, std::vector<std::string> skipped,
                ContentSink& sink) {
  if (parts.stopped) return OkStatus();
  if (parts.read.empty() && text.empty()) {
    return Status::Error("damaged office document: no part of it could be read");
  }
  if (!text.empty()) sink.Text(text, "");
  skipped.insert(skipped.end(), parts.skipped.begin(), parts.skipped.end());
  for (const std::string& part : skipped) sink.SkippedMember(part);
  return OkStatus();
}

// Reads the parts in order as one text, a line per paragraph or table row.
Status ReadTextParts(std::string_view bytes, int64_t limit, const std::vector<std::string>& order,
                     std::vector<std::string> skipped, ContentSink& sink) {
  TextFlow flow(kOoxmlText, limit);
  std::map<std::string, std::vector<std::string>, std::less<>> lines;
  const PartsRead parts =
      ReadPackageParts(bytes, limit, PartSet(order.begin(), order.end()), sink,
                       [&](const std::string& name, const pugi::xml_document& doc) {
                         flow.Read(doc, lines[name]);
                         return !flow.Full();
                       });
  std::string text;
  bool first = true;
  for (const std::string& part : order) {
    for (const std::string& line : lines[part]) {
      if (!first) text += '\n';
      text += line;
      first = false;
    }
  }
  return HandOver(parts, text, std::move(skipped), sink);
}

void AddOnce(std::vector<std::string>& order, const std::string& part) {
  if (!part.empty() && std::find(order.begin(), order.end(), part) == order.end()) {
    order.push_back(part);
  }
}

// The body, then the headers, footers, footnotes, endnotes and comments.
Status ReadWord(std::string_view bytes, int64_t limit, const PackageListing& listing,
                const std::string& main, ContentSink& sink) {
  const std::string folder(PartFolder(main));
  std::vector<std::string> order = {main};
  for (const std::string_view stem : {"header", "footer"}) {
    for (const std::string& part : NumberedParts(listing, folder, stem)) AddOnce(order, part);
  }
  for (const std::string_view file : {"footnotes.xml", "endnotes.xml", "comments.xml"}) {
    if (listing.Has(folder + std::string(file))) AddOnce(order, folder + std::string(file));
  }
  return ReadTextParts(bytes, limit, order, {}, sink);
}

// Each slide in the order of the deck, followed by its speaker notes.
Status ReadSlides(std::string_view bytes, int64_t limit, const PackageListing& listing,
                  const std::string& main, ContentSink& sink) {
  const std::string folder(PartFolder(main));
  std::vector<std::string> skipped;
  std::vector<std::string> slides;
  pugi::xml_document doc;
  if (ParseKept(listing, main, doc, skipped)) {
    const std::vector<PartRelationship> relationships = PartRelationships(listing, main);
    for (const pugi::xml_node& id : XmlChild(doc.document_element(), "sldIdLst").children()) {
      const std::string part = PartById(relationships, XmlPrefixedAttribute(id, "id"));
      if (listing.Has(part)) AddOnce(slides, part);
    }
  }
  if (slides.empty()) slides = NumberedParts(listing, folder + "slides/", "slide");
  std::vector<std::string> order;
  for (const std::string& slide : slides) {
    AddOnce(order, slide);
    const std::string notes = RelatedPart(PartRelationships(listing, slide), "/notesSlide");
    if (listing.Has(notes)) AddOnce(order, notes);
  }
  for (const std::string& notes : NumberedParts(listing, folder + "notesSlides/", "notesSlide")) {
    AddOnce(order, notes);
  }
  return ReadTextParts(bytes, limit, order, std::move(skipped), sink);
}

// Each worksheet in the order of the workbook, a line per row with text.
Status ReadSheets(std::string_view bytes, int64_t limit, const PackageListing& listing,
                  const std::string& main, ContentSink& sink) {
  const std::string folder(PartFolder(main));
  std::vector<std::string> skipped;
  std::vector<std::pair<std::string, std::string>> sheets;  // name, part
  const std::vector<PartRelationship> relationships = PartRelationships(listing, main);
  pugi::xml_document doc;
  if (ParseKept(listing, main, doc, skipped)) {
    for (const pugi::xml_node& sheet : XmlChild(doc.document_element(), "sheets").children()) {
      if (sheet.type() != pugi::node_element || XmlLocalName(sheet) != "sheet") continue;
      const std::string part = PartById(relationships, XmlPrefixedAttribute(sheet, "id"));
      if (listing.Has(part)) sheets.emplace_back(XmlAttribute(sheet, "name"), part);
    }
  }
  if (sheets.empty()) {
    // Without the workbook the sheets go by their part names ("sheet1").
    const std::string worksheets = folder + "worksheets/";
    for (const std::string& part : NumberedParts(listing, worksheets, "sheet")) {
      sheets.emplace_back(part.substr(worksheets.size(), part.size() - worksheets.size() - 4),
                          part);
    }
  }
  std::string sharedPart = RelatedPart(relationships, "/sharedStrings");
  if (sharedPart.empty()) sharedPart = folder + "sharedStrings.xml";
  std::vector<std::string> shared;
  pugi::xml_document sharedDoc;
  if (ParseKept(listing, sharedPart, sharedDoc, skipped)) {
    shared = XlsxSharedStrings(sharedDoc.document_element());
  }

  TextBudget budget(limit);
  std::map<std::string, std::vector<SheetRow>, std::less<>> rows;
  PartSet wanted;
  for (const auto& sheet : sheets) wanted.insert(sheet.second);
  const PartsRead parts = ReadPackageParts(
      bytes, limit, wanted, sink, [&](const std::string& name, const pugi::xml_document& part) {
        return XlsxSheetRows(part.document_element(), shared, budget, rows[name]);
      });
  bool anyRow = false;
  for (const auto& entry : rows) anyRow = anyRow || !entry.second.empty();
  if (parts.stopped) return OkStatus();
  if (parts.read.empty() && !anyRow) {
    return Status::Error("damaged office document: no sheet of it could be read");
  }
  for (const auto& [name, part] : sheets) {
    if (sink.Stopped()) return OkStatus();
    EmitSheet(name, rows[part], sink);
  }
  skipped.insert(skipped.end(), parts.skipped.begin(), parts.skipped.end());
  for (const std::string& part : skipped) sink.SkippedMember(part);
  return OkStatus();
}

}  // namespace

Status ReadOoxml(std::string_view bytes, int64_t limit, ContentSink& sink) {
  PackageListing listing;
  const Status listed = ListPackage(bytes, limit, IsPackageMetadata, listing);
  if (!listed.Ok()) return listed;
  const MainPart main = FindMainPart(listing);
  switch (main.kind) {
    case OoxmlKind::kWord:
      return ReadWord(bytes, limit, listing, main.part, sink);
    case OoxmlKind::kSheets:
      return ReadSheets(bytes, limit, listing, main.part, sink);
    case OoxmlKind::kSlides:
      return ReadSlides(bytes, limit, listing, main.part, sink);
    case OoxmlKind::kNone:
      break;
  }
  return Status::Error("not an office document");
}

}  // namespace kestrune
