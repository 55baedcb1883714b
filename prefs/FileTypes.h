#pragma once
// The rows of the Preferences dialog's file-type list, made the way the
// dialog has always made them: from the format registry's open-dialog filter
// text, taken apart again.
#include <string>
#include <string_view>
#include <vector>

#include "picture/ImageFormats.h"

namespace lumaro {

// "description|*.ext|description|*.ext...": one entry per registered
// extension, sorted by description without regard to case, each description
// once with the first extension registered under it.
std::string FileTypeFilterText();

// Takes the filter text apart: every "*." removed (any case), blanks turned
// into '_', '|' into ','; then split at the commas and read in pairs
// (description, extension), the extension upper-cased and the '_' of the
// description turned back into blanks. A trailing odd item is dropped.
std::vector<TFileTypeRow> FileTypeRowsFromFilter(std::string_view filter);

}  // namespace lumaro
