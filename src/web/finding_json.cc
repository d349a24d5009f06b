/*
 * Writes the object directly with its keys and commas as fixed literals; only the string values
 * need AppendJsonString to escape them.
 */
#include "web/finding_json.h"

#include "util/json_writer.h"

namespace kestrune {

void AppendFindingJson(std::string& out, const Finding& f) {
  out += "{\"source\":";
  AppendJsonString(out, f.source);
  out += ",\"location\":";
  AppendJsonString(out, f.location);
  out += ",\"type\":";
  AppendJsonString(out, f.type);
  out += ",\"detail\":";
  AppendJsonString(out, f.detail);
  out += ",\"masked\":";
  AppendJsonString(out, f.masked);
  out += f.critical ? ",\"critical\":true}" : ",\"critical\":false}";
}

}  // namespace kestrune
