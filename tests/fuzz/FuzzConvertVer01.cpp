// The version-1 import: IdInfo.dat and EventSave.dat as an old installation may have left them,
// copied into a new database. Bytes 0 and 1 (little-endian) are the length of IdInfo.dat; the
// rest after it is EventSave.dat.
#include "DbConvertVer01.h"
#include "DbSchema.h"
#include "Dictionary.h"
#include "FrontEnd.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Answers every question with its first button and shows nothing.
class CQuietFrontEnd : public IFrontEnd {
public:
    EResult MessageBox(const std::string&, EButtons, EIcon, int) override { return EResult::Ok; }
    void SetPaneText(int, const std::string&) override {}
    void AddSystemInfo(const std::string&, bool) override {}
    void Beep(EBeep) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CQuietFrontEnd frontEnd;
    static const CFakeClock clock;
    // The new database is made once and written anew for every input: making its tables takes far
    // longer than an import, and the tables are not what is fuzzed here. It is kept in memory, not
    // copied file to file: libFuzzer's time-out alarm interrupts a copy (EINTR), which
    // std::filesystem::copy_file does not retry.
    static const std::string empty = [] {
        CDictionary& dictionary = CDictionary::Instance();
        if (!dictionary.Load() || !dictionary.SetLanguage("en")) {
            std::abort();
        }
        dictionary.InstallAsTranslator();
        const std::string folder = Fuzz::ScratchFolder() + "/empty/";
        std::filesystem::create_directories(folder);
        if (!CDbConvertVer01(frontEnd, folder, "Anna", clock).CreateDatabase()) {
            std::abort();
        }
        std::ifstream in(CDbSchema::DatabaseFile(folder), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in || bytes.empty()) {
            std::abort();
        }
        return bytes;
    }();
    static const std::string folder = Fuzz::ScratchFolder() + "/ver01/";
    if (size < 2) {
        return 0;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    Fuzz::WriteFile(CDbSchema::DatabaseFile(folder), reinterpret_cast<const std::uint8_t*>(empty.data()),
                    empty.size());
    const std::size_t objects = std::min<std::size_t>(size - 2, data[0] | data[1] << 8);
    Fuzz::WriteFile(folder + CDbConvertVer01::OBJECT_FILE, data + 2, objects);
    Fuzz::WriteFile(folder + CDbConvertVer01::ALARM_FILE, data + 2 + objects, size - 2 - objects);

    // Both files are there and readable to their end: nothing in them may fail the import.
    if (!CDbConvertVer01(frontEnd, folder, "Anna", clock).Convert()) {
        std::abort();
    }
    return 0;
}
