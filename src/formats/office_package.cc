/*
 * Opens zip packages and gives the office readers their parts as XML. ListPackage makes a first
 * pass that records the member names and copies the chosen ones into a PackageListing;
 * PartRelationships and NumberedParts then work out from that listing which parts exist and in
 * what order. ReadPackageParts makes a second pass over the same bytes, parsing one wanted part at
 * a time so that only one tree is held. Relationship targets are resolved to plain member names,
 * since parts are looked up by exact name.
 */
#include "formats/office_package.h"

#include <algorithm>
#include <cstdint>

#include "clients/archive/archive_reader.h"

namespace kestrune {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A part name cut into the text before its first run of digits, that run's
// value, and what follows.
struct NumberedName {
  std::string_view head;
  int64_t number = -1;
  std::string_view tail;
};

// The search starts after the last slash, so digits in a folder name do not count:
// "v2/slide10.xml" splits into "v2/slide", 10 and ".xml". Without digits the head is the whole
// name and the number stays -1. The views point into name and must not outlive it.
NumberedName SplitNumber(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t at = from;
  while (at < name.size() && !IsDigit(name[at])) ++at;
  std::size_t end = at;
  while (end < name.size() && IsDigit(name[end])) ++end;
  NumberedName out{name.substr(0, at), -1, name.substr(end)};
  if (end > at) out.number = ParseCount(name.substr(at, end - at), -1, INT64_MAX / 10);
  return out;
}

}  // namespace

std::string_view XmlLocalName(const pugi::xml_node& element) {
  const std::string_view name = element.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first match in document order wins. An absent attribute and an empty one both give "", so
// callers cannot tell them apart.
std::string_view XmlAttribute(const pugi::xml_node& element, std::string_view local) {
  for (const pugi::xml_attribute& a : element.attributes()) {
    const std::string_view name = a.name();
    const std::size_t colon = name.find(':');
    if (colon == 5 && name.substr(0, 5) == "xmlns") continue;  // a namespace, not a value
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local) {
      return a.value();
    }
  }
  return {};
}

std::string_view XmlPrefixedAttribute(const pugi::xml_node& element, std::string_view local) {
  for (const pugi::xml_attribute& a : element.attributes()) {
    const std::string_view name = a.name();
    const std::size_t colon = name.find(':');
    // For an element with id="256" and r:id="rId2", asking for "id" gives "rId2" here, where
    // XmlAttribute gives whichever comes first. Namespace declarations have a prefix too, so they
    // are passed over by name.
    if (colon == std::string_view::npos || (colon == 5 && name.substr(0, 5) == "xmlns")) continue;
    if (name.substr(colon + 1) == local) return a.value();
  }
  return {};
}

// The null node returned when nothing matches has no children itself, so lookups can be chained
// without a test between them.
pugi::xml_node XmlChild(const pugi::xml_node& element, std::string_view local) {
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_element && XmlLocalName(child) == local) return child;
  }
  return {};
}

// Text inside child elements is left out: the content a<b>c</b>d gives "ad".
std::string XmlText(const pugi::xml_node& element) {
  std::string out;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
    }
  }
  return out;
}

bool ParseXmlPart(std::string_view bytes, pugi::xml_document& doc) {
  // load_buffer copies the bytes, so doc does not depend on them afterwards. The default flags
  // would drop text nodes of white space alone, such as a run holding one space; keeping them
  // means that code walking children has to check for node_element.
  const pugi::xml_parse_result result =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  return static_cast<bool>(result);
}

// Leading spaces are passed over and reading ends at the first character that is not a digit: "
// 12px" gives 12, while "-3" gives fallback.
int64_t ParseCount(std::string_view text, int64_t fallback, int64_t max) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size() || !IsDigit(text[at])) return fallback;
  // Each step starts with value below INT64_MAX / 10, so multiplying by ten and adding a digit
  // cannot overflow. With max 16384, "99999" reaches 9999, then 99999, and returns 16384.
  const int64_t cap = std::min(max, INT64_MAX / 10);
  int64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    value = value * 10 + (text[at] - '0');
    if (value >= cap) return cap;
  }
  return value;
}

bool PackageListing::Has(std::string_view name) const { return names.count(name) != 0; }

Status ListPackage(std::string_view bytes, int64_t limit,
                   const std::function<bool(std::string_view name)>& keep, PackageListing& out) {
  const Status listed = ForEachArchiveMember(
      bytes, limit, [&](std::string_view name, MemberState state, std::string_view data) {
        // Names are recorded before the state is looked at, so Has() is true even for a member
        // that could not be read.
        out.names.emplace(name);
        if (keep(name)) {
          if (state == MemberState::kRead) {
            // emplace leaves an existing entry alone, so of two readable members with one name the
            // first is kept.
            out.kept.emplace(std::string(name), std::string(data));
          } else {
            out.unread.emplace(name);
          }
        }
        return true;
      });
  // A listing that broke off still lets the members before the break be read.
  if (out.names.empty()) return listed.Ok() ? Status::Error("not an office document") : listed;
  return OkStatus();
}

// Unless the sink stops the reading, each wanted part ends up in exactly one of read and skipped.
PartsRead ReadPackageParts(
    std::string_view bytes, int64_t limit, const std::set<std::string, std::less<>>& wanted,
    ContentSink& sink,
    const std::function<bool(const std::string& name, const pugi::xml_document& doc)>& onPart) {
  PartsRead out;
  std::set<std::string, std::less<>> seen;
  const auto onMember = [&](std::string_view name, MemberState state, std::string_view data) {
    if (wanted.count(name) == 0 || seen.count(name) != 0) return true;
    const std::string part(name);
    // Marked before parsing, so a later member of the same name does not replace a first one that
    // failed.
    seen.insert(part);
    pugi::xml_document doc;
    if (state != MemberState::kRead || !ParseXmlPart(data, doc)) {
      out.skipped.push_back(part);
    } else if (onPart(part, doc)) {
      out.read.insert(part);
    } else {
      out.skipped.push_back(part);
      return false;
    }
    out.stopped = sink.Stopped();
    return !out.stopped;
  };
  // A listing that breaks off leaves the parts it did not reach skipped.
  (void)ForEachArchiveMember(bytes, limit, onMember);
  // After a stop, the parts not reached are in neither list, as they were not lost but no longer
  // asked for.
  if (!out.stopped) {
    for (const std::string& part : wanted) {
      if (seen.count(part) == 0) out.skipped.push_back(part);
    }
  }
  return out;
}

std::string_view PartFolder(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

// From folder "ppt/slides/", the target "../media/a.xml" becomes "ppt/slides/../media/a.xml"; ".."
// removes "slides", which leaves "ppt/media/a.xml".
std::string ResolvePartName(std::string_view folder, std::string_view target) {
  std::string path;
  if (!target.empty() && target.front() == '/') {
    path = target.substr(1);
  } else {
    path = std::string(folder) + std::string(target);
  }
  // The segments are views into path, which must stay unchanged until they are joined.
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." with nothing left to remove is dropped, so the name cannot climb above the top of
      // the package.
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (const std::string_view segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

// An empty part gives "_rels/.rels", the relationships of the package itself.
std::string RelationshipsPart(std::string_view part) {
  const std::string_view folder = PartFolder(part);
  return std::string(folder) + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// The keep function given to ListPackage must have picked the relationships part, or the result is
// empty.
std::vector<PartRelationship> PartRelationships(const PackageListing& listing,
                                                std::string_view part) {
  std::vector<PartRelationship> out;
  const auto found = listing.kept.find(RelationshipsPart(part));
  pugi::xml_document doc;
  if (found == listing.kept.end() || !ParseXmlPart(found->second, doc)) return out;
  // Targets are relative to the folder of the part, not to the "_rels" folder: for
  // "xl/workbook.xml", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
  const std::string_view folder = PartFolder(part);
  for (const pugi::xml_node& r : doc.document_element().children()) {
    if (r.type() != pugi::node_element || XmlLocalName(r) != "Relationship") continue;
    // An external target lies outside the package and names no member. Without a TargetMode the
    // relationship counts as internal.
    if (XmlAttribute(r, "TargetMode") == "External") continue;
    out.push_back({std::string(XmlAttribute(r, "Id")), std::string(XmlAttribute(r, "Type")),
                   ResolvePartName(folder, XmlAttribute(r, "Target"))});
  }
  return out;
}

// Head, number and tail are compared in turn, which gives the strict ordering std::sort requires.
// "slide2.xml" and "slide02.xml" split alike, so neither comes before the other.
bool NumberedBefore(std::string_view a, std::string_view b) {
  const NumberedName x = SplitNumber(a);
  const NumberedName y = SplitNumber(b);
  if (x.head != y.head) return x.head < y.head;
  if (x.number != y.number) return x.number < y.number;
  return x.tail < y.tail;
}

std::vector<std::string> NumberedParts(const PackageListing& listing, std::string_view folder,
                                       std::string_view stem) {
  std::vector<std::string> out;
  for (const std::string& name : listing.names) {
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) continue;
    const std::string_view file = std::string_view(name).substr(folder.size());
    // Files in subfolders, such as "_rels/", are left out. The size test comes before the suffix
    // is cut, so the subtraction cannot wrap and ".xml" cannot overlap the stem.
    if (file.find('/') != std::string_view::npos || file.substr(0, stem.size()) != stem ||
        file.size() < stem.size() + 4 || file.substr(file.size() - 4) != ".xml") {
      continue;
    }
    out.push_back(name);
  }
  // The set holds names in character order, which puts "slide10.xml" before "slide2.xml".
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return NumberedBefore(a, b); });
  return out;
}

}  // namespace kestrune
