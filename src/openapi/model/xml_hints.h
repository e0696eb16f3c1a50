// What a body schema's OpenAPI "xml" objects and types say about the XML documents it describes,
// collected once when the description is loaded (before compilation strips the "xml" members) and
// read when an XML body is turned into a JSON value (xml_body.h).
//
// Element paths name places in the schema: "" is the root, a property P under X is "X/P" (just P
// under the root), array items are "X/[]" and combinator branches "X/allOf/0". Nothing in a path is
// escaped. A "$ref" target is walked under the path of the schema that holds the "$ref".
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "json/value.h"
#include "validator/numbers/json_type.h"

namespace kestrova::openapi {

struct XmlNode {
  std::optional<std::string> name;                              // "xml"."name"
  std::unordered_map<std::string, std::string> element_renames;    // XML element name -> property
  std::unordered_map<std::string, std::string> attribute_renames;  // XML attribute name -> property
  bool attribute = false;                                       // "xml"."attribute" is true
  bool wrapped = false;                                         // "xml"."wrapped" is true
  validator::numbers::JsonTypeSet types;                        // from "type" or the branches

  friend bool operator==(const XmlNode&, const XmlNode&) = default;
};

// Element path -> node. Empty hints are valid and mean that no hints apply.
using XmlHints = std::unordered_map<std::string, XmlNode>;

// The hints a target keeps: one immutable table that every copy of the target (and every target
// built from the same cached parts) holds, so that copying a target does not copy its hints. Reads
// as the table it holds (an empty one when none).
class SharedXmlHints {
 public:
  SharedXmlHints() noexcept = default;
  SharedXmlHints(XmlHints hints)  // NOLINT(google-explicit-constructor): a table is kept as it is
      : table_(hints.empty() ? nullptr : std::make_shared<const XmlHints>(std::move(hints))) {}

  [[nodiscard]] const XmlHints& get() const noexcept { return table_ ? *table_ : no_hints(); }
  operator const XmlHints&() const noexcept { return get(); }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] bool empty() const noexcept { return get().empty(); }

  friend bool operator==(const SharedXmlHints& a, const SharedXmlHints& b) { return a.get() == b.get(); }

 private:
  static const XmlHints& no_hints() noexcept;
  std::shared_ptr<const XmlHints> table_;
};

// The most schema objects one collection visits (repeated visits of a definition count again).
inline constexpr std::size_t kMaxXmlHintVisits = 10000;
// The deepest nesting of schema objects (through members and references) one collection follows;
// deeper schemas count as needing too many visits, so the stack stays bounded.
inline constexpr std::size_t kMaxXmlHintDepth = 512;

// The hints of a body schema, which is also the document its local "$ref"s resolve in. Never
// fails: references that do not resolve contribute nothing, reference cycles stop, and a schema
// needing more than kMaxXmlHintVisits visits, or nested deeper than kMaxXmlHintDepth, gives
// empty hints.
[[nodiscard]] XmlHints collect_xml_hints(const json::Value& schema);

// The node at a path, or nullptr.
[[nodiscard]] const XmlNode* find_xml_node(const XmlHints& hints, std::string_view path);

// "X/P", or P when X is empty.
[[nodiscard]] std::string join_xml_path(std::string_view parent, std::string_view segment);

}  // namespace kestrova::openapi
