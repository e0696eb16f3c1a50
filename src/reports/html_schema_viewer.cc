/*
 * Turns a schema's text listing, with its coverage counts, into HTML in two stages.
 * split_schema_block compares the listing with the parsed schema and cuts it into a main part and
 * one block per enclosed component; render_schema_block then picks the markup for the shape it got
 * and sends the lines through render_schema_rows, where render_code_text turns references into
 * links. Ids and links agree only while the same block id is passed to the header, the component
 * entries and the rows of one block. WrittenComponents carries state from block to block, so
 * entries must be offered to it in the order they are written.
 */
#include "reports/html_schema_viewer.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/ascii.h"
#include "coverage/keyword_map.h"
#include "json/writer.h"
#include "reports/html_markup.h"
#include "text/encoding_utf8.h"
#include "text/percent.h"
#include "validator/referencing/pointer.h"

namespace kestrova::reports {
namespace {

using coverage::SchemaLine;
using coverage::SchemaLineText;

constexpr std::string_view kDefinitionsPrefix = "#/definitions/";
constexpr std::string_view kComponentsPrefix = "#/components/schemas/";

// Leading Unicode white space, in bytes.
std::size_t indentation(std::string_view text) noexcept {
  // The trimmed view points into the same buffer as the text, so the pointer difference is the
  // byte count of the leading white space. Blank text is handled first and counts as indentation
  // throughout, which makes body() give an empty view for it.
  const std::string_view trimmed = text::trim_unicode_white_space(text);
  if (trimmed.empty()) return text.size();
  return static_cast<std::size_t>(trimmed.data() - text.data());
}

std::string_view body(std::string_view text) noexcept {
  return text.substr(std::min(indentation(text), text.size()));
}

// Tells whether a line counts as covered: one side is enough where only that side is needed,
// otherwise both must have been seen. With satisfied 3 and violated 0, a ValidOnly line is met,
// while a line needing both is not. The line classes in render_schema_rows follow the same rule,
// so a change here belongs there too.
bool needed_sides_met(const SchemaLine& line) noexcept {
  switch (static_cast<coverage::NeededSides>(line.needs)) {
    case coverage::NeededSides::InvalidOnly: return line.violated > 0;
    case coverage::NeededSides::ValidOnly: return line.satisfied > 0;
    default: return line.satisfied > 0 && line.violated > 0;
  }
}

SchemaLine with_text(const SchemaLine& entry, SchemaLineText text) {
  SchemaLine line = entry;
  line.text = std::move(text);
  return line;
}

// The block of the component whose member line is `start`, ending before `end`.
ComponentBlock component_block(std::string name, const std::vector<SchemaLine>& lines, std::size_t start,
                               std::size_t end) {
  ComponentBlock block{std::move(name), {}, 0, 0};
  // The depth at which the component's direct members stand, two spaces below its own member line.
  // For a member line indented by 6 the base is 8.
  const std::size_t base = indentation(lines[start].text.view()) + 2;
  block.lines.push_back(with_text(lines[start], SchemaLineText::constant("{")));
  for (std::size_t i = start + 1; i < end; ++i) {
    const std::string_view text = lines[i].text.view();
    const std::size_t own = indentation(text);
    // Shifts the line left so that direct members end up at two spaces: with base 8, an
    // indentation of 8 becomes 2 and one of 10 becomes 4. Testing own against base first keeps the
    // unsigned subtraction from wrapping.
    std::string reindented(own > base ? own - base + 2 : 2, ' ');
    reindented += body(text);
    block.lines.push_back(with_text(lines[i], SchemaLineText(std::move(reindented))));
    // Only keyword lines between the braces enter the block's totals; the member line itself is
    // shown but not counted.
    if (lines[i].status == static_cast<std::uint8_t>(coverage::TargetStatus::Keyword)) {
      ++block.total;
      if (needed_sides_met(lines[i])) ++block.covered;
    }
  }
  // The closing brace repeats the entry of the member line, so the first and last rows of a block
  // show the same counts. The listing's own closing line lies at or after `end` and is not used.
  block.lines.push_back(with_text(lines[start], SchemaLineText::constant("}")));
  return block;
}

// The first later line that is empty or not more indented than `start`, or the line count.
std::size_t block_end(const std::vector<SchemaLine>& lines, std::size_t start) {
  const std::size_t own = indentation(lines[start].text.view());
  for (std::size_t i = start + 1; i < lines.size(); ++i) {
    const std::string_view text = lines[i].text.view();
    // A closing bracket stands at the same indentation as the line that opened it, so the scan
    // stops on it and the result excludes it. Callers that want the bracket gone have to step over
    // it themselves.
    if (text.empty() || indentation(text) <= own) return i;
  }
  return lines.size();
}

// Writes a name for the fragment of a link: each byte outside the plain set becomes "%" and two
// hex digits, and the stretches between go through attribute escaping. "My Pet" gives "My%20Pet",
// and a two-byte UTF-8 character gives two escapes. "%" is itself encoded, because otherwise a
// name holding "%20" would be decoded by the browser and no longer match its id.
void append_encoded_name(std::string& out, std::string_view name) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t run = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const bool encode = byte < 0x20 || byte >= 0x7F || byte == ' ' || byte == '"' || byte == '#' ||
                        byte == '%' || byte == '<' || byte == '>' || byte == '`' || byte == '{' || byte == '}';
    if (!encode) continue;
    escape_attr(out, name.substr(run, i - run));
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
    run = i + 1;
  }
  escape_attr(out, name.substr(run));
}

bool has_document_extension(std::string_view name) noexcept {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return core::ascii_equal_ignore_case(extension, "yml") || core::ascii_equal_ignore_case(extension, "yaml") ||
         core::ascii_equal_ignore_case(extension, "json");
}

// Writes one line's schema text, making the value of a "$ref" a link when it names a whole
// component. The line is written in three pieces: up to and including the opening quote, the
// value, and from the closing quote on.
void render_code_text(std::string& out, std::string_view text, std::uint64_t block_id) {
  const std::size_t ref = text.find("\"$ref\":");
  // A failed search passes npos on to the next step, so the single test on `close` covers a line
  // without the key, without a string value or without a closing quote. The 7 is the length of the
  // quoted key with its colon.
  const std::size_t open = ref == std::string_view::npos ? ref : text.find('"', ref + 7);
  const std::size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
  if (close == std::string_view::npos) {
    escape_text(out, text);
    return;
  }
  const std::string_view value = text.substr(open + 1, close - open - 1);
  const auto parsed = parse_component_ref(value);
  std::string display(value);
  // Component names that look like file names are shown without the pointer prefix:
  // "#/definitions/pet.yaml" reads "pet.yaml", and with "/properties/id" after it
  // "pet.yaml#/properties/id". Other references keep their full text.
  if (parsed && has_document_extension(parsed->first)) {
    display = parsed->second.empty() ? parsed->first : fmt::format("{}#{}", parsed->first, parsed->second);
  }
  escape_text(out, text.substr(0, open + 1));
  // Only a reference to the component as a whole gets a link. One that goes on into the component
  // has no element of its own to point at and stays plain text.
  if (parsed && parsed->second.empty()) {
    out += "<a class=\"ref-link\" href=\"#acc";
    out += std::to_string(block_id);
    out += "-ref-";
    // The target's id is written by escape_path_attr: the link names what the id shows.
    append_encoded_name(out, shown_path(parsed->first));
    out += "\">";
    escape_text(out, display);
    out += "</a>";
  } else {
    escape_text(out, display);
  }
  escape_text(out, text.substr(close));
}

// The quoted key (quotes included) that a line's body begins with when a ":" follows it, or nothing.
std::optional<std::string_view> leading_member_key(std::string_view line) noexcept {
  const std::string_view text = coverage::schema_line_body(line);
  if (!text.starts_with('"')) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;  // the escaped character, a quote or a backslash included
    } else if (text[i] == '"') {
      // The colon must follow the closing quote directly. A string that is merely an array item,
      // such as an entry of "required", therefore never passes for a member key.
      if (i + 1 < text.size() && text[i + 1] == ':') return text.substr(0, i + 1);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The indices in `names` of the names of one quoted key, and how many of them have their block.
struct NamesOfKey {
  std::vector<std::size_t> indices;
  std::size_t taken = 0;
};
using ComponentsByKey = std::unordered_map<std::string, NamesOfKey, core::KeyedTextHash, std::equal_to<>>;

// What one side of a row shows: a count, a zero, "n/a" for a side that is not needed or not
// measured, or nothing for a line without an entry.
enum class Cell : std::uint8_t { Hit, Miss, Na, Empty };

std::string_view cell_word(Cell cell) noexcept {
  switch (cell) {
    case Cell::Hit: return "hit";
    case Cell::Miss: return "miss";
    case Cell::Na: return "na";
    case Cell::Empty: break;
  }
  return "empty";
}

// The count is printed for a hit only; the other cells ignore it, so callers may pass the line's
// count whatever the cell is.
void write_cell(std::string& out, std::string_view side, Cell cell, std::uint64_t count) {
  out += "<span class=\"cell ";
  out += side;
  out += ' ';
  out += cell_word(cell);
  out += "\">";
  switch (cell) {
    case Cell::Hit: out += std::to_string(count); break;
    case Cell::Miss: out += '0'; break;
    case Cell::Na: out += "n/a"; break;
    case Cell::Empty: break;
  }
  out += "</span>";
}

// " magnitude" / " magnitude partial" and ` style="--pct: {}"`, or nothing for a total of 0.
std::pair<std::string, std::string> magnitude_of(std::uint64_t covered, std::uint64_t total) {
  if (total == 0) return {};
  std::string style = " style=\"--pct: ";
  // The multiplication is done in floating point, so large counts cannot overflow. 3 of 4 gives
  // 75.
  append_shortest_decimal(style, static_cast<double>(covered) * 100.0 / static_cast<double>(total));
  style += '"';
  return {covered == total ? " magnitude" : " magnitude partial", std::move(style)};
}

}  // namespace

// Gives nothing for a reference outside the two prefixes, for text that cannot be percent-decoded
// and for an empty name.
std::optional<std::pair<std::string, std::string>> parse_component_ref(std::string_view reference) {
  std::string_view rest;
  if (reference.size() >= kDefinitionsPrefix.size() && reference.starts_with(kDefinitionsPrefix)) {
    rest = reference.substr(kDefinitionsPrefix.size());
  } else if (reference.size() >= kComponentsPrefix.size() && reference.starts_with(kComponentsPrefix)) {
    rest = reference.substr(kComponentsPrefix.size());
  } else {
    return std::nullopt;
  }
  // Percent-decoding comes before the split at "/", and pointer unescaping after it. So "a%2Fb"
  // splits into "a" and "/b", whereas "a~1b/items" gives the name "a/b" and the remainder
  // "/items". Unescaping earlier would cut the second name in two. The remainder is returned still
  // pointer-escaped.
  std::optional<std::string> decoded = text::percent_decode_utf8(rest);
  if (!decoded) return std::nullopt;
  const std::size_t slash = decoded->find('/');
  const std::string_view token = std::string_view(*decoded).substr(0, slash);
  if (token.empty()) return std::nullopt;
  std::string name(validator::referencing::unescape_pointer_token(token).view());
  std::string remainder = slash == std::string::npos ? std::string() : decoded->substr(slash);
  return std::pair{std::move(name), std::move(remainder)};
}

// Chooses the shape of the block. A schema enclosing no components stays Plain; one whose root
// "$ref" names an enclosed component becomes SingleRef or MultiRef; any other becomes
// WithComponents. The parsed schema supplies the names and the listing supplies the lines, so both
// must describe the same schema.
SchemaBlock split_schema_block(std::vector<SchemaLine> lines, const json::Value& schema) {
  // Components come before definitions here, and this order carries through `names` and `blocks`
  // to the order of the rendered entries.
  std::vector<const json::Object*> sources;
  if (const json::Object* object = schema.if_object()) {
    if (const json::Value* components = object->find("components"); components && components->is_object()) {
      if (const json::Value* schemas = components->as_object().find("schemas"); schemas && schemas->is_object()) {
        sources.push_back(&schemas->as_object());
      }
    }
    if (const json::Value* definitions = object->find("definitions"); definitions && definitions->is_object()) {
      sources.push_back(&definitions->as_object());
    }
  }
  std::vector<std::string_view> names;
  for (const json::Object* source : sources) {
    for (const json::Member& member : *source) names.push_back(member.key);
  }
  if (names.empty()) return schema_blocks::Plain{std::move(lines)};

  // Set only if the root reference names a whole component that one of the sources really holds.
  // The object pointer cannot be null here, since names are collected from an object only.
  std::optional<std::string> main_reference;
  if (const json::Value* ref = schema.if_object()->find("$ref"); ref && ref->is_string()) {
    if (auto parsed = parse_component_ref(ref->as_string()); parsed && parsed->second.empty()) {
      for (const json::Object* source : sources) {
        if (source->contains(parsed->first)) {
          main_reference = parsed->first;
          break;
        }
      }
    }
  }

  // Component blocks, by the index of their name. A line begins a component's block when its body
  // begins with the name's quoted key and ":" (coverage::schema_line_begins_member); each line's
  // leading key is looked up once among the quoted names, so the split is linear in the lines
  // however many components the schema encloses. A name given by both sections (a component and a
  // definition of one name) takes its first block still missing, in the order of `names`.
  ComponentsByKey by_key;
  by_key.reserve(names.size());
  for (std::size_t n = 0; n < names.size(); ++n) {
    std::string key;
    // The key is quoted and escaped as JSON so that it compares equal to the raw text that
    // leading_member_key cuts from a line, escapes included.
    json::append_quoted(key, names[n]);
    by_key[std::move(key)].indices.push_back(n);
  }
  std::vector<std::optional<ComponentBlock>> blocks(names.size());
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view text = lines[i].text.view();
    std::optional<std::size_t> found;
    if (const auto key = leading_member_key(text)) {
      if (const auto entry = by_key.find(*key); entry != by_key.end()) {
        NamesOfKey& same = entry->second;
        // Each match uses up one index. With one name in both sections, the first matching line
        // fills the components slot and the second the definitions slot; further matches are
        // ignored.
        if (same.taken < same.indices.size()) found = same.indices[same.taken++];
      }
    }
    if (!found) {
      ++i;
      continue;
    }
    const std::size_t end = block_end(lines, i);
    blocks[*found] = component_block(std::string(names[*found]), lines, i, end);
    // Jumping to the end of the block keeps members inside a component, such as a property that
    // shares another component's name, from being taken for components themselves.
    i = std::max(end, i + 1);
  }

  // Moves the first block of that name out and leaves its slot empty, so the loop that gathers the
  // others does not list the main component twice.
  const auto take_block = [&](std::string_view name) -> std::optional<ComponentBlock> {
    for (std::size_t n = 0; n < names.size(); ++n) {
      if (names[n] == name && blocks[n]) return std::exchange(blocks[n], std::nullopt);
    }
    return std::nullopt;
  };

  if (main_reference) {
    std::optional<ComponentBlock> main = take_block(*main_reference);
    // The block is missing when no line of the listing begins with the name. The blocks were built
    // from copies, so `lines` is still complete and can be shown as it is.
    if (!main) return schema_blocks::Plain{std::move(lines)};
    // This counts the names in the schema, not the blocks found. Two names of which only the main
    // one has a block still give a MultiRef, with no others, and the list then writes nothing.
    if (names.size() == 1) return schema_blocks::SingleRef{std::move(*main)};
    schema_blocks::MultiRef multi{std::move(*main), {}};
    for (std::optional<ComponentBlock>& block : blocks) {
      if (block) multi.others.push_back(std::move(*block));
    }
    return multi;
  }

  schema_blocks::WithComponents with;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view text = lines[i].text.view();
    const std::string_view line_body = body(text);
    if ((line_body.starts_with("\"components\"") || line_body.starts_with("\"definitions\"")) &&
        line_body.find(':') != std::string_view::npos) {
      // block_end stops at the section's closing bracket, which would otherwise stay behind in the
      // main listing as a stray line. It is dropped only if it stands at the section's own
      // indentation and begins with a bracket, so a following sibling member is kept.
      std::size_t end = block_end(lines, i);
      if (end < lines.size()) {
        const std::string_view closing = lines[end].text.view();
        const std::string_view closing_body = body(closing);
        if (indentation(closing) == indentation(text) &&
            (closing_body.starts_with("}") || closing_body.starts_with("]"))) {
          ++end;  // the closing bracket belongs to the section
        }
      }
      i = end;
      continue;
    }
    with.main_lines.push_back(lines[i]);
    ++i;
  }
  for (std::optional<ComponentBlock>& block : blocks) {
    if (block) with.components.push_back(std::move(*block));
  }
  return with;
}

// Writes one row per line, numbered from 1 within this listing, so lifted-out components have
// their own numbering. `block_id` is used only for the links in the code text.
void render_schema_rows(std::string& out, const std::vector<SchemaLine>& lines, bool show_head_row,
                        std::uint64_t block_id) {
  out += "\n    <div class=\"sv\"><div class=\"sc\">";
  if (show_head_row) {
    out += "\n      <div class=\"sv-head\"><span class=\"h-ln\">#</span><span class=\"h-v\">valid</span>"
           "<span class=\"h-i\">invalid</span><span class=\"h-code\">schema</span></div>";
  }
  std::uint64_t number = 0;
  for (const SchemaLine& line : lines) {
    ++number;
    Cell valid = Cell::Empty;
    Cell invalid = Cell::Empty;
    std::string_view line_class;
    const bool s = line.satisfied > 0;
    const bool v = line.violated > 0;
    // Both sides count here: satisfied 3 and violated 0 shows "3" and "0" with the partial class
    // "l-p", and "l-f" needs a hit on each side.
    const auto both_sides = [&] {
      valid = s ? Cell::Hit : Cell::Miss;
      invalid = v ? Cell::Hit : Cell::Miss;
      line_class = s && v ? "l-f" : (s || v) ? "l-p" : "l-n";
    };
    if (!line.has_entry()) {
      // no cells, no class
    } else if (line.status == static_cast<std::uint8_t>(coverage::TargetStatus::NotMeasured)) {
      // This test comes before those on `needs`, so an unmeasured line shows "n/a" twice whatever
      // sides it names and is not coloured as a miss.
      valid = invalid = Cell::Na;
      line_class = "l-na";
    } else if (line.status == static_cast<std::uint8_t>(coverage::TargetStatus::ExampleData)) {
      // Example data is judged on both sides without looking at `needs`.
      both_sides();
    } else if (line.needs == static_cast<std::uint8_t>(coverage::NeededSides::ValidOnly)) {
      // The side that is not needed shows "n/a", and the needed one alone decides the class:
      // satisfied 3 gives "3", "n/a" and "l-f", even if violated is above 0.
      valid = s ? Cell::Hit : Cell::Miss;
      invalid = Cell::Na;
      line_class = s ? "l-f" : "l-n";
    } else if (line.needs == static_cast<std::uint8_t>(coverage::NeededSides::InvalidOnly)) {
      valid = Cell::Na;
      invalid = v ? Cell::Hit : Cell::Miss;
      line_class = v ? "l-f" : "l-n";
    } else {
      both_sides();
    }
    if (line_class.empty()) {
      out += fmt::format("<div class=\"sv-row\"><span class=\"ln\">{}</span>", number);
    } else {
      out += fmt::format("<div class=\"sv-row {}\"><span class=\"ln\">{}</span>", line_class, number);
    }
    write_cell(out, "v", valid, line.satisfied);
    write_cell(out, "i", invalid, line.violated);
    out += "<span class=\"cl\">";
    render_code_text(out, line.text.view(), block_id);
    out += "</span></div>";
  }
  out += "</div></div>";
}

void render_component_header(std::string& out, std::string_view name, std::uint64_t block_id) {
  out += fmt::format("<div class=\"ic\" id=\"acc{}-ref-", block_id);
  // The id holds the name escaped but not percent-encoded, since the browser decodes the link's
  // fragment before looking it up. Changing how the name is written here without changing
  // render_code_text breaks the links.
  escape_path_attr(out, name);
  out += "\"><div class=\"ic-h\"><svg class=\"ic-i\" width=\"14\" height=\"14\"><use href=\"#icon-ref\"/></svg>"
         "<span class=\"ic-n\">";
  escape_path_text(out, name);
  out += "</span></div>";
}

std::optional<std::uint64_t> WrittenComponents::first_block(const ComponentBlock& component,
                                                            std::uint64_t block_id) {
  // The key holds everything a row shows but the block id: the name, then per line its text and
  // the entry fields the cells and the line class read.
  std::string key = component.name;
  key.push_back('\0');
  for (const SchemaLine& line : component.lines) {
    key += line.text.view();
    key += fmt::format("\n{} {} {} {}\n", line.satisfied, line.violated, line.status, line.needs);
  }
  // Looks up and records in one step. After an empty result the caller has to write the rows under
  // `block_id`, because later equal entries will refer to them.
  const auto [found, inserted] = first_.try_emplace(std::move(key), block_id);
  if (inserted) return std::nullopt;
  return found->second;
}

void render_referenced_components(std::string& out, const std::vector<ComponentBlock>& components,
                                  std::uint64_t block_id, WrittenComponents* written) {
  if (components.empty()) return;
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  for (const ComponentBlock& component : components) {
    // The sums saturate, so adding very large counts stops at the maximum and does not wrap to a
    // small number.
    covered = coverage::saturating_add(covered, component.covered);
    total = coverage::saturating_add(total, component.total);
  }
  const auto [section_class, section_style] = magnitude_of(covered, total);
  out += "<details class=\"ref-components-section\">";
  out += fmt::format(
      "<summary class=\"ref-components-toggle{}\"{}><span>Referenced Components ({})</span>"
      "<span class=\"ref-components-summary\">{} of {} keywords</span><span class=\"ref-component-bar\">"
      "<span class=\"fill\"></span></span><svg class=\"toggle-icon\" width=\"12\" height=\"12\">"
      "<use href=\"#icon-arrow\"/></svg></summary>",
      section_class, section_style, components.size(), covered, total);
  out += "<div class=\"ref-components-list\">";
  for (const ComponentBlock& component : components) {
    out += fmt::format("<details class=\"ref-component\" id=\"acc{}-ref-", block_id);
    escape_path_attr(out, component.name);
    out += "\">";
    const auto [own_class, own_style] = magnitude_of(component.covered, component.total);
    out += fmt::format("<summary class=\"ref-component-header{}\"{}><span class=\"ref-component-name\">", own_class,
                       own_style);
    escape_path_text(out, component.name);
    out += fmt::format(
        "</span><span class=\"ref-component-stats\">{} of {} keywords</span><span class=\"ref-component-bar\">"
        "<span class=\"fill\"></span></span><svg class=\"toggle-icon\" width=\"10\" height=\"10\">"
        "<use href=\"#icon-arrow\"/></svg></summary>",
        component.covered, component.total);
    // Only the rows are left out for a repeated entry; its header, counts and id are written as
    // usual, so links to it still work. Without `written` every entry gets its rows.
    if (written != nullptr) {
      if (const auto first = written->first_block(component, block_id)) {
        out += fmt::format("<div class=\"ref-component-content\" data-copy=\"acc{}-ref-", *first);
        // Must be escaped exactly like the id of the entry above, or the reference would not find
        // the first entry's element.
        escape_path_attr(out, component.name);
        out += "\"></div></details>";
        continue;
      }
    }
    out += "<div class=\"ref-component-content\">";
    render_schema_rows(out, component.lines, false, block_id);
    out += "</div></details>";
  }
  out += "</div></details>";
}

// Writes the markup for whichever shape the split chose. `show_head_row` reaches the main listing
// only; Referenced Components entries are written without a head row.
void render_schema_block(std::string& out, const SchemaBlock& block, bool show_head_row, std::uint64_t block_id,
                         WrittenComponents* written) {
  if (const auto* plain = std::get_if<schema_blocks::Plain>(&block)) {
    render_schema_rows(out, plain->lines, show_head_row, block_id);
  } else if (const auto* single = std::get_if<schema_blocks::SingleRef>(&block)) {
    render_component_header(out, single->component.name, block_id);
    render_schema_rows(out, single->component.lines, show_head_row, block_id);
    // Closes the element that render_component_header left open.
    out += "</div>";
  } else if (const auto* multi = std::get_if<schema_blocks::MultiRef>(&block)) {
    out += "<div class=\"multi-ref-schema\">";
    render_component_header(out, multi->main.name, block_id);
    // The main component's rows are written directly and not recorded in `written`, so a later
    // equal entry does not refer to them.
    render_schema_rows(out, multi->main.lines, show_head_row, block_id);
    out += "</div>";
    render_referenced_components(out, multi->others, block_id, written);
    out += "</div>";
  } else if (const auto* with = std::get_if<schema_blocks::WithComponents>(&block)) {
    out += "<div class=\"with-components-schema\">";
    render_schema_rows(out, with->main_lines, show_head_row, block_id);
    render_referenced_components(out, with->components, block_id, written);
    out += "</div>";
  }
}

}  // namespace kestrova::reports
