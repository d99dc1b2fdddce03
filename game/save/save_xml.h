#pragma once
// XML form of the values the save file holds: the record and a bare string.
// Readers take elements by name, ignore the XML declaration and namespace
// declarations, and refuse any document type declaration (no DTD, no entities
// beyond the five built-in ones and character references).
#include <string>
#include <string_view>

#include "game/save/save_class.h"

namespace brask::savexml {

// `indent` gives the indented form (two spaces, "\n"); without it everything
// is on one line. False with a reason when a text cannot be carried by XML.
bool writeRecord(const SaveClass& record, bool indent, std::string& out, std::string& error);
bool writeString(std::string_view value, bool indent, std::string& out, std::string& error);

// False with a reason (naming a field or a byte offset, never a value) when the
// text is not such a document or the record fails findRecordFault.
bool readRecord(std::string_view text, SaveClass& out, std::string& error);
bool readString(std::string_view text, std::string& out, std::string& error);

// XML Schema number form: shortest text that reads back the same float, a
// point as separator, whole values without one; INF, -INF, NaN.
std::string formatFloat(float value);
bool parseFloat(std::string_view text, float& out);
bool parseInt32(std::string_view text, int32_t& out);

}  // namespace brask::savexml
