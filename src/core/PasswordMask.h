#pragma once

#include <string>
#include <string_view>

// text with every password written in a database setting (a postgresql:// URI or a libpq
// key=value string) replaced by "****", as written and as decoded. MaskPassword(setting, setting)
// is the setting fit to show; an error text of the server or of libpq, which may quote a part of
// the setting, is masked the same way before an operator or a log sees it.
std::string MaskPassword(std::string_view text, std::string_view setting);
