/*
 * Turns a SchemaKind into readable text by appending to one string, so the order of the calls is
 * the order of the output. debug_text starts at kind, which writes the variant's name and payload.
 * Child nodes in a payload go through node, which calls kind again, so the walk is depth first and
 * the call depth follows the nesting of the schema. Nothing is remembered between nodes: a node
 * reached by two paths is written out twice.
 */
#include "validator/canonical/model/debug_text.h"

#include <fmt/format.h>

#include "json/writer.h"

namespace kestrova::validator::canonical {

namespace {

class Writer {
 public:
  std::string out;

  // The {:?} format quotes and escapes the text, so a name that holds a comma or a bracket cannot
  // be mistaken for the structure around it. The Text is dereferenced untested and must not be
  // null.
  void text(const Text& value) { fmt::format_to(std::back_inserter(out), "{:?}", value->view()); }
  // An absent integer gives None and a present one is wrapped, so 10 gives Some(10), in decimal
  // whatever its size.
  void big(const std::optional<numbers::BigInteger>& value) {
    if (!value) {
      out += "None";
      return;
    }
    out += "Some(";
    out += value->to_mpz().get_str(10);
    out += ')';
  }
  void bounds(const Bounds& value) {
    out += "Bounds { minimum: ";
    big(value.minimum);
    out += ", maximum: ";
    big(value.maximum);
    out += " }";
  }
  // Writes only the brackets and commas; the callback must append the item itself. The comma goes
  // before every item but the first, so an empty span gives [].
  template <class T, class Each>
  void list(std::span<const T> items, Each each) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      each(items[i]);
    }
    out += ']';
  }
  void texts(std::span<const Text> items) {
    list(items, [&](const Text& t) { text(t); });
  }
  void node(const Schema& value) {
    if (!value) {
      out += "None";
      return;
    }
    out += "Schema(SchemaData { kind: ";
    kind(value->kind());
    // In an fmt format string a doubled brace stands for one, so a hash of 7 ends the text with ",
    // hash: 7 })".
    fmt::format_to(std::back_inserter(out), ", hash: {} }})", value->hash());
  }
  void nodes(std::span<const Schema> items) {
    list(items, [&](const Schema& n) { node(n); });
  }
  void json(const CanonicalJson& value) { out += json::to_compact(value->value()); }
  // The limit is the number's text as stored, and the value is its exact reading, which may be
  // absent. A limit of 0.5 with the exact value one half gives BoundRational { limit: 0.5, value:
  // Some(Rational(1/2)) }.
  void rational(const BoundRational& value) {
    fmt::format_to(std::back_inserter(out), "BoundRational {{ limit: {}, value: ", value.limit.text());
    if (!value.value) {
      out += "None";
    } else if (value.value->is_rational()) {
      out += "Some(Rational(" + value.value->value().get_str(10) + "))";
    } else {
      out += value.value->is_nan() ? "Some(NaN)" : "Some(Infinity)";
    }
    out += " }";
  }
  void rationals(const std::vector<BoundRational>& items) {
    // The span is spelled out because template argument deduction for list does not look through
    // the conversion from a vector.
    list(std::span<const BoundRational>(items), [&](const BoundRational& r) { rational(r); });
  }
  // Writes two named fields without enclosing braces, for the Integer and Number leaves to place
  // inside their own records. For multiple_of, equality reads only folded, so two equal nodes can
  // still print different members here.
  void divisors(const Divisors& multiple_of, const ExcludedDivisors& not_multiple_of) {
    out += "multiple_of: Divisors { members: ";
    rationals(multiple_of.members);
    out += ", folded: ";
    rationals(multiple_of.folded);
    out += " }, not_multiple_of: ExcludedDivisors { members: ";
    rationals(not_multiple_of.members);
    out += " }";
  }
  void number_bound(const std::optional<BoundNumber>& value) {
    if (!value) {
      out += "None";
      return;
    }
    fmt::format_to(std::back_inserter(out), "Some(BoundNumber {{ limit: {}, inclusive: {} }})",
                   value->limit.text(), value->inclusive);
  }
  void formats(const std::vector<StringFormat>& items) {
    list(std::span<const StringFormat>(items), [&](const StringFormat& f) {
      if (const auto* builtin = std::get_if<BuiltinFormat>(&f)) {
        fmt::format_to(std::back_inserter(out), "Builtin({})", builtin_format_name(*builtin));
      } else {
        out += "Unknown(";
        // Whatever is not a BuiltinFormat is taken to be a Text; with a third alternative in the
        // variant, std::get would throw here.
        text(std::get<Text>(f));
        out += ')';
      }
    });
  }
  void property_map(const PropertyMap& map) {
    // Indexed by form(), so the names must stay in the order of its values 0, 1 and 2.
    static constexpr const char* kForms[] = {"Empty", "One", "Many"};
    out += kForms[map.form()];
    if (map.empty()) return;
    out += '(';
    // A single entry is still written as a list: key a with a null schema in form 1 gives
    // One([("a", None)]).
    list(map.entries(), [&](const PropertyEntry& e) {
      out += '(';
      text(e.key);
      out += ", ";
      node(e.schema);
      out += ')';
    });
    out += ')';
  }

  // The visitor picks the payload's layout at compile time from the type of the alternative. An
  // alternative without a branch adds nothing after its name, so a new kind with a payload needs a
  // branch here, or the payload is silently left out of the text.
  void kind(const SchemaKind& value) {
    out += kind_name(value);
    std::visit(
        [&]<class K>(const K& x) {
          if constexpr (std::is_same_v<K, MultiType>) {
            // The width of 4 counts the 0x prefix, so mask bits of 5 print as (0x05).
            fmt::format_to(std::back_inserter(out), "({:#04x})", x.mask.bits());
          } else if constexpr (std::is_same_v<K, TypedGroup>) {
            fmt::format_to(std::back_inserter(out), " {{ ty: {:#04x}, body: ",
                           static_cast<unsigned>(x.ty));
            node(x.body);
            out += " }";
          } else if constexpr (std::is_same_v<K, String>) {
            out += "(NonEmpty(StringLeaf { lengths: ";
            bounds(x.leaf->lengths);
            out += ", patterns: ";
            texts(x.leaf->patterns);
            out += ", excluded_patterns: ";
            texts(x.leaf->excluded_patterns);
            out += ", formats: ";
            formats(x.leaf->formats);
            out += ", excluded_formats: ";
            formats(x.leaf->excluded_formats);
            out += ", content_media_types: ";
            texts(x.leaf->content_media_types);
            out += ", content_encodings: ";
            texts(x.leaf->content_encodings);
            out += ", excluded: ";
            texts(x.leaf->excluded);
            // Closes three levels at once: the leaf record, NonEmpty and the payload's
            // parenthesis. The Integer, Number, Array and Object branches end the same way.
            out += " }))";
          } else if constexpr (std::is_same_v<K, Integer>) {
            out += "(NonEmpty(IntegerLeaf { bounds: ";
            bounds(x.leaf->bounds);
            out += ", ";
            divisors(x.leaf->multiple_of, x.leaf->not_multiple_of);
            out += " }))";
          } else if constexpr (std::is_same_v<K, Number>) {
            out += "(NonEmpty(NumberLeaf { minimum: ";
            number_bound(x.leaf->minimum);
            out += ", maximum: ";
            number_bound(x.leaf->maximum);
            out += ", ";
            divisors(x.leaf->multiple_of, x.leaf->not_multiple_of);
            fmt::format_to(std::back_inserter(out), ", excludes_integers: {} }}))",
                           x.leaf->excludes_integers);
          } else if constexpr (std::is_same_v<K, Array>) {
            // Looked up by the enum's numeric value, so the names must follow the order of its
            // values, and a new value needs a name here.
            static constexpr const char* kDistinctness[] = {"Unconstrained", "AllDistinct",
                                                            "SomeRepeated"};
            out += "(NonEmpty(ArrayLeaf { lengths: ";
            bounds(x.leaf->lengths);
            fmt::format_to(std::back_inserter(out), ", distinctness: {}, prefix: ",
                           kDistinctness[static_cast<std::size_t>(x.leaf->distinctness)]);
            nodes(x.leaf->prefix);
            out += ", items: ";
            node(x.leaf->items);
            out += ", contains: ";
            list(std::span<const ContainsFacet>(x.leaf->contains), [&](const ContainsFacet& f) {
              out += "ContainsFacet { schema: ";
              node(f.schema);
              out += ", minimum: ";
              big(f.minimum);
              out += ", maximum: ";
              big(f.maximum);
              out += " }";
            });
            out += " }))";
          } else if constexpr (std::is_same_v<K, Object>) {
            out += "(NonEmpty(ObjectLeaf { sizes: ";
            bounds(x.leaf->sizes);
            out += ", required: ";
            texts(x.leaf->required);
            out += ", property_names: ";
            node(x.leaf->property_names);
            out += ", properties: ";
            property_map(x.leaf->properties);
            out += ", pattern_properties: ";
            property_map(x.leaf->pattern_properties);
            out += ", additional: ";
            node(x.leaf->additional);
            out += ", violations: ";
            list(std::span<const ObjectViolation>(x.leaf->violations),
                 [&](const ObjectViolation& v) { violation(v); });
            out += " }))";
          } else if constexpr (std::is_same_v<K, Const>) {
            out += '(';
            json(x.value);
            out += ')';
          } else if constexpr (std::is_same_v<K, Enum>) {
            out += '(';
            list(x.values.elements(), [&](const CanonicalJson& v) { json(v); });
            out += ')';
          } else if constexpr (std::is_same_v<K, Not>) {
            out += '(';
            node(x.body);
            out += ')';
          } else if constexpr (std::is_same_v<K, AllOf> || std::is_same_v<K, AnyOf>) {
            out += '(';
            nodes(x.branches.elements());
            out += ')';
          } else if constexpr (std::is_same_v<K, OneOf>) {
            out += '(';
            nodes(x.branches);
            out += ')';
          } else if constexpr (std::is_same_v<K, Reference>) {
            out += '(';
            text(x.name);
            out += ')';
          } else if constexpr (std::is_same_v<K, Raw>) {
            // Bound to the enum's numeric values in the same way as kDistinctness.
            static constexpr const char* kReasons[] = {"UnknownDialect", "Unmodeled",
                                                       "OutgrewIntersections", "OutgrewCases",
                                                       "InexactIntersection"};
            out += "(RawJson { value: ";
            json(x.json.value);
            fmt::format_to(std::back_inserter(out), ", reason: {}, pointer: ",
                           kReasons[static_cast<std::size_t>(x.json.reason)]);
            // A present pointer is wrapped and quoted, which keeps a pointer whose text is None
            // apart from an absent one.
            if (x.json.pointer) {
              fmt::format_to(std::back_inserter(out), "Some({:?})", *x.json.pointer);
            } else {
              out += "None";
            }
            out += " })";
          }
        },
        value);
  }

  void violation(const ObjectViolation& value) {
    if (const auto* x = std::get_if<NameFails>(&value)) {
      out += "NameFails(";
      node(x->schema);
      out += ')';
    } else if (const auto* x = std::get_if<UndeclaredValueFails>(&value)) {
      out += "UndeclaredValueFails { names: ";
      texts(x->names);
      out += ", patterns: ";
      texts(x->patterns);
      out += ", additional: ";
      node(x->additional);
      out += " }";
    } else {
      // Taken once the first two alternatives are ruled out; std::get throws if the value is
      // anything but a PatternValueFails, so a further alternative needs its own branch above.
      const auto& y = std::get<PatternValueFails>(value);
      out += "PatternValueFails { pattern: ";
      text(y.pattern);
      out += ", schema: ";
      node(y.schema);
      out += " }";
    }
  }
};

}  // namespace

std::string debug_text(const SchemaKind& kind) {
  Writer writer;
  writer.kind(kind);
  // out is a member and not a local variable, so without std::move the return would copy the
  // string.
  return std::move(writer.out);
}

}  // namespace kestrova::validator::canonical
