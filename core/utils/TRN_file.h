#pragma once
// Reading and checking a translation file.
#include <string>
#include <unordered_map>

enum trn_read_status { trn_read_ok = 0, trn_read_missing = 1, trn_read_bad_header = 2 };

// Reads the entries of the translation file at path (a "RESOURCE:" path or a file)
// into the plain and genitive tables. Each faulty entry adds one line to report.
// With check_genitive, a genitive entry without a plain one is reported too.
trn_read_status trn_read_translation_file(const std::string& path, std::unordered_map<std::string, std::string>& plain,
                                          std::unordered_map<std::string, std::string>& genitive, bool check_genitive,
                                          std::string& report);

// The entry text of one entry line, from the cursor (just after the keyword's one
// blank) up to the line end; leading and trailing blanks belong to it. The cursor
// is left on the line end.
std::string TRN_read_entry_text(const char*& cursor, const char* end);
