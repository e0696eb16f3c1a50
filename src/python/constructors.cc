// CoverageMap.from_dict, from_path and from_url.
//
// Each reads and converts its arguments with the thread state attached, then releases it for the
// slow part (reading the file, fetching, parsing, loading), restores it and only then raises what
// went wrong or builds the object. Nothing of a failed call survives it. Parsing and loading run on
// a thread with a deep stack (core/deep_stack.h), since the caller's may be small.
//
// from_path reads regular files only, of at most json::kMaxDescriptionBytes (a pipe would block it,
// a device never end it). from_url fetches only what the URL parser reads as an absolute http or
// https URL, in the parser's serialisation; it keeps a user name and password of the URL for the
// request alone: every text that shows or keeps the URL (error messages, the map's options, the
// location the loader receives) has the whole user information masked, and so does from_dict's
// `location` before it is kept or handed on.
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/deep_stack.h"
#include "core/file_read.h"
#include "core/quoted_input.h"
#include "http/fetch.h"
#include "json/description_text.h"
#include "openapi/load/loader.h"
#include "python/binder.h"
#include "python/convert.h"
#include "python/coverage_map.h"
#include "python/coverage_map_docs.h"
#include "text/encoding_utf8.h"
#include "text/url.h"

namespace kestrova::python {

namespace {

constexpr std::string_view kOwner = "CoverageMap";
constexpr Signature kFromDict = parse_signature(kOwner, docs::kFromDict);
constexpr Signature kFromPath = parse_signature(kOwner, docs::kFromPath);
constexpr Signature kFromUrl = parse_signature(kOwner, docs::kFromUrl);

std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

PyObject* finish(openapi::CoverageState state, map::MapOptions options, json::Value document) {
  return create_coverage_map_object(
      map::retain_xdist_state(std::move(state), std::move(options), std::move(document)));
}

// A file text that is not UTF-8: no error number, so OSError "{message}: {path}".
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// The URL from_url fetches: the WHATWG reading of the text, which must be an absolute http or https
// URL. Anything else (no scheme, another scheme, no host) is refused rather than left to the
// client's guesses ("127.0.0.1:8000/x" as http, "http:/host/x" as a path the loader would read
// files next to).
std::optional<text::Url> fetchable_url(const std::string& url) {
  auto parsed = text::parse_url(url);
  if (parsed && (parsed->scheme() == "http" || parsed->scheme() == "https")) return std::move(*parsed);
  std::string message =
      fmt::format("Invalid URL `{}`: expected an absolute http or https URL",
                  core::quoted_input(http::url_for_display(url)));
  if (!parsed) message += fmt::format(" ({})", parsed.error().message());
  raise_with_message(PyExc_ValueError, message);
  return std::nullopt;
}

// OSError(errno, message, filename): Python picks the subclass from the number.
void raise_system_failure(int error_number, const std::string& message, std::string_view whole_path) {
  const core::MaybeOwnedText quoted = core::quoted_input(whole_path);
  const std::string_view path = quoted.view();
  PyHandle exception = PyHandle::steal(PyObject_CallFunction(
      PyExc_OSError, "is#s#", error_number, message.data(), static_cast<Py_ssize_t>(message.size()),
      path.data(), static_cast<Py_ssize_t>(path.size())));
  if (!exception) return;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
}

void raise_parse_failure(std::string_view source, const json::SpecificationParseError& error) {
  raise_with_message(PyExc_ValueError,
                     fmt::format("Failed to parse schema `{}`: {}", core::quoted_input(source), error.message()));
}

// The text of from_path's `path`: a str, or str() of a pathlib.Path (subclasses included).
bool path_argument(PyObject* path, std::string& out) {
  PyHandle text;
  if (PyUnicode_Check(path)) {
    text = PyHandle::borrow(path);
  } else {
    PyHandle pathlib = PyHandle::steal(PyImport_ImportModule("pathlib"));
    if (!pathlib) return false;
    PyHandle path_class = PyHandle::steal(PyObject_GetAttrString(pathlib.get(), "Path"));
    if (!path_class) return false;
    const int is_path = PyObject_IsInstance(path, path_class.get());
    if (is_path < 0) return false;
    if (is_path == 0) {
      raise_with_message(PyExc_TypeError,
                         fmt::format("path must be a string or pathlib.Path object, got {}",
                                     type_name_of(path)));
      add_argument_note("path");
      return false;
    }
    text = PyHandle::steal(PyObject_Str(path));
    if (!text) return false;
  }
  return text_argument(text.get(), "path", out);
}

}  // namespace

PyObject* coverage_map_from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                                 PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kFromDict> slots{};
    if (!bind_arguments(kFromDict, args, nargsf, kwnames, slots)) return nullptr;
    PyObject* schema = slots[kFromDict.index_of("schema")];
    if (!PyDict_Check(schema)) {
      raise_type_mismatch(schema, "dict");
      add_argument_note("schema");
      return nullptr;
    }
    map::MapOptions options;
    if (!optional_text_argument(slots[kFromDict.index_of("base_path")], "base_path", options.base_path) ||
        !optional_path_argument(slots[kFromDict.index_of("location")], "location", options.location)) {
      return nullptr;
    }
    if (options.location) options.location = http::url_for_display(*options.location);
    std::optional<json::Value> document = python_to_json(schema);
    if (!document) {
      add_argument_note("schema");
      return nullptr;
    }
    openapi::CoverageState state;
    detached([&] {
      core::run_on_deep_stack([&] {
        state = openapi::load_description(*document, as_view(options.base_path), as_view(options.location));
      });
    });
    return finish(std::move(state), std::move(options), std::move(*document));
  });
}

PyObject* coverage_map_from_path(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                                 PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kFromPath> slots{};
    if (!bind_arguments(kFromPath, args, nargsf, kwnames, slots)) return nullptr;
    map::MapOptions options;
    if (!optional_text_argument(slots[kFromPath.index_of("base_path")], "base_path", options.base_path)) {
      return nullptr;
    }
    std::string path;
    if (!path_argument(slots[kFromPath.index_of("path")], path)) return nullptr;
    if (!refuse_embedded_nul(path)) return nullptr;

    std::optional<core::FileReadError> read_failure;
    std::optional<json::SpecificationParseError> parse_failure;
    json::Value document;
    openapi::CoverageState state;
    detached([&] {
      core::run_on_deep_stack([&] {
        auto text = core::read_regular_file(path, json::kMaxDescriptionBytes);
        if (text && !text::is_valid_utf8(*text)) text = core::fail(core::FileReadError{0, std::string(kNotUtf8)});
        if (!text) {
          read_failure = std::move(text.error());
        } else if (auto parsed = json::parse_specification_text(*text, json::is_yaml_first(path))) {
          document = std::move(*parsed);
          state = openapi::load_description(document, as_view(options.base_path), path);
        } else {
          parse_failure = std::move(parsed.error());
        }
      });
    });
    if (read_failure) {
      if (read_failure->error_number != 0) {
        raise_system_failure(read_failure->error_number, read_failure->message, path);
      } else {
        raise_with_message(PyExc_OSError, fmt::format("{}: {}", read_failure->message, core::quoted_input(path)));
      }
      return nullptr;
    }
    if (parse_failure) {
      raise_parse_failure(path, *parse_failure);
      return nullptr;
    }
    options.location = std::move(path);
    return finish(std::move(state), std::move(options), std::move(document));
  });
}

PyObject* coverage_map_from_url(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    BoundArguments<kFromUrl> slots{};
    if (!bind_arguments(kFromUrl, args, nargsf, kwnames, slots)) return nullptr;
    std::string url;
    map::MapOptions options;
    if (!text_argument(slots[kFromUrl.index_of("url")], "url", url) ||
        !optional_text_argument(slots[kFromUrl.index_of("base_path")], "base_path", options.base_path)) {
      return nullptr;
    }

    if (!refuse_embedded_nul(url)) return nullptr;
    const std::optional<text::Url> parsed_url = fetchable_url(url);
    if (!parsed_url) return nullptr;
    // The parser's serialisation is what is fetched and what the map keeps, so the location always
    // reads as a URL ("scheme://host/...") and the loader never takes it for a directory of files.
    const std::string fetched(parsed_url->href());
    const std::string shown_url = http::url_for_display(fetched);
    const bool yaml_first = json::is_yaml_first(parsed_url->pathname());

    std::optional<http::FetchError> fetch_failure;
    std::optional<json::SpecificationParseError> parse_failure;
    json::Value document;
    openapi::CoverageState state;
    detached([&] {
      auto body = http::fetch_text(fetched);
      if (!body) {
        fetch_failure = std::move(body.error());
      } else {
        core::run_on_deep_stack([&] {
          if (auto parsed = json::parse_specification_text(*body, yaml_first)) {
            document = std::move(*parsed);
            state = openapi::load_description(document, as_view(options.base_path), shown_url);
          } else {
            parse_failure = std::move(parsed.error());
          }
        });
      }
    });
    if (fetch_failure) {
      raise_with_message(PyExc_OSError, fmt::format("Failed to fetch schema `{}`: {}", core::quoted_input(shown_url),
                                                    fetch_failure->message));
      return nullptr;
    }
    if (parse_failure) {
      raise_parse_failure(shown_url, *parse_failure);
      return nullptr;
    }
    options.location = shown_url;
    return finish(std::move(state), std::move(options), std::move(document));
  });
}

}  // namespace kestrova::python
