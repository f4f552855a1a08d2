// Small JSON files of the configuration folder: tolerant reading, pretty or one-line writing,
// atomic replacement, and the lenient value conversions shared by their readers.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace cadrilumen {

using Json = nlohmann::ordered_json;

// The parsed content of a UTF-8 JSON file; absent when the file is missing, not a regular file
// (a FIFO is never opened), unreadable, not valid UTF-8 or not valid JSON.
std::optional<Json> read_json_file(const QString& path);

// Why an existing file cannot be read as JSON, as a Portuguese phrase ("sem permissão de
// leitura", ...); empty when it reads well or does not exist.
QString json_file_problem(const QString& path);

// Two-space indentation, characters outside ASCII written as themselves.
std::string pretty_json(const Json& value);

// Where this thread writes a new `path` before renaming it over the old one:
// "<name>.<process id>-<n>.tmp" beside it, n numbering the threads of this process that have
// written. Two writers (two windows on one configuration folder, or a window's threads) never
// share one, so each rename is of a file its writer completed.
QString temporary_sibling(const QString& path);

// Writes `bytes` to this thread's temporary sibling and renames it over `path` in one step,
// creating the folder first. False on any failure; `path` is then left exactly as it was.
bool replace_file(const QString& path, const std::string& bytes);

// Writes `bytes` to `path` directly, creating the folder first. False on any failure.
bool write_file(const QString& path, const std::string& bytes);

// false, 0, 0.0, null, "", [] and {} are false; every other value is true.
bool truthy(const Json& value);

// A text as itself, a number as its decimal text, true/false, null as the empty text, a list or
// object as its compact JSON text.
QString text_form(const Json& value);

}  // namespace cadrilumen
