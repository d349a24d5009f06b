#pragma once
// What the office readers share about packages: the zip members they hold,
// the XML of one part read with pugixml (names compared without their
// namespace prefixes, which producers are free to choose), and the
// relationships that tie the parts of an Office Open XML package together.
// Private to src/formats/.

#include <cstdint>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/content.h"

namespace kestrune {

/// The name of element without its namespace prefix ("p" for "w:p").
std::string_view XmlLocalName(const pugi::xml_node& element);
/// The value of element's attribute whose name without prefix is local ("" when none).
std::string_view XmlAttribute(const pugi::xml_node& element, std::string_view local);
/// The value of element's attribute in a namespace (with a prefix) whose name
/// without prefix is local: "r:id" for "id", never a plain "id".
std::string_view XmlPrefixedAttribute(const pugi::xml_node& element, std::string_view local);
/// The first child element of element whose name without prefix is local.
pugi::xml_node XmlChild(const pugi::xml_node& element, std::string_view local);
/// The text directly inside element (its character data children, joined).
std::string XmlText(const pugi::xml_node& element);
/// Parses one part into doc, white space kept as written; false when the
/// bytes are not well-formed XML.
bool ParseXmlPart(std::string_view bytes, pugi::xml_document& doc);
/// A count written in an attribute (a row number, a repeat count): its
/// decimal digits, at most max (and INT64_MAX / 10); fallback when it holds
/// no number.
int64_t ParseCount(std::string_view text, int64_t fallback, int64_t max);

/// The members of a package that a first look kept, and what else it holds.
struct PackageListing {
  std::set<std::string, std::less<>> names;              ///< every member
  std::map<std::string, std::string, std::less<>> kept;  ///< the members asked for, whole
  std::set<std::string, std::less<>> unread;  ///< asked for, but too large, encrypted or damaged
  bool Has(std::string_view name) const;
};

/// Lists the members of the zip in bytes and keeps those keep() picks (each at
/// most limit bytes). An error only when bytes are not a zip at all or hold no member.
Status ListPackage(std::string_view bytes, int64_t limit,
                   const std::function<bool(std::string_view name)>& keep, PackageListing& out);

/// How a second look at the parts of a package went.
struct PartsRead {
  std::set<std::string, std::less<>> read;  ///< parsed and read whole
  std::vector<std::string> skipped;         ///< wanted, but not read whole
  bool stopped = false;                     ///< the sink asked to stop
};

/// Parses each member of the zip in bytes named in wanted and hands it to
/// onPart, in zip order; onPart returns false when it could not take the whole
/// part (its output bound is reached): that part counts as skipped and the
/// reading ends. A part not well-formed, too large, or never reached is skipped.
PartsRead ReadPackageParts(
    std::string_view bytes, int64_t limit, const std::set<std::string, std::less<>>& wanted,
    ContentSink& sink,
    const std::function<bool(const std::string& name, const pugi::xml_document& doc)>& onPart);

/// The folder of a part, with its slash ("xl/" for "xl/workbook.xml"; "" at the top).
std::string_view PartFolder(std::string_view part);
/// The part a relationship target names: relative to folder, or from the top
/// when it starts with "/"; "." and ".." resolved.
std::string ResolvePartName(std::string_view folder, std::string_view target);
/// The relationships part of a part ("xl/_rels/workbook.xml.rels").
std::string RelationshipsPart(std::string_view part);

/// One internal relationship of a part.
struct PartRelationship {
  std::string id;
  std::string type;  ///< the type's URI; its last segment says what it is ("worksheet")
  std::string part;  ///< the target, resolved to a part name
};

/// The internal relationships of part, read from the kept relationships part
/// of the listing; none when it is missing or damaged.
std::vector<PartRelationship> PartRelationships(const PackageListing& listing,
                                                std::string_view part);

/// Whether part name a sorts before b, the numbers in them compared as
/// numbers ("slide2.xml" before "slide10.xml").
bool NumberedBefore(std::string_view a, std::string_view b);

/// The member names of the listing in folder whose file name starts with
/// stem and ends with ".xml" ("word/", "header"), in NumberedBefore order.
std::vector<std::string> NumberedParts(const PackageListing& listing, std::string_view folder,
                                       std::string_view stem);

}  // namespace kestrune
