#include "web/finding_json.h"

#include "util/json_writer.h"

namespace kestrune {

void AppendFindingJson(std::string& out, const Finding& f) {
  out += "{\"source\":";
  AppendJsonString(out, f.Source);
  out += ",\"location\":";
  AppendJsonString(out, f.Location);
  out += ",\"type\":";
  AppendJsonString(out, f.Type);
  out += ",\"detail\":";
  AppendJsonString(out, f.Detail);
  out += ",\"masked\":";
  AppendJsonString(out, f.Masked);
  out += f.Critical ? ",\"critical\":true}" : ",\"critical\":false}";
}

}  // namespace kestrune
