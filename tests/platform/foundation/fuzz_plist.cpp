// Parses arbitrary bytes as a property list, a JSON text and a strings table. Whatever parses as a
// property list must serialise in both formats and read back (libplist may move a date by a
// microsecond, so values are not compared).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsTable.h"

using namespace zavrel::foundation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Value v;
    if (parsePropertyList(bytes, v) && !v.isNull()) {
        for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
            std::string out;
            Value back;
            if (!serializePropertyList(v, format, out) || !parsePropertyList(out, back)) std::abort();
            if (back.type() != v.type()) std::abort();
        }
    }
    Value json;
    if (parseJson(bytes, json)) (void)dumpJson(json);
    std::map<std::string, std::string> table;
    (void)parseStringsTable(bytes, table);
    return 0;
}
