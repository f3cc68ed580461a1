/*
 * Keeps an append-only text journal of telephone alarms, so that alarms not yet finished are
 * replayed after a restart. Every line is a payload followed by " #" and its FNV-1a checksum. "W"
 * lines hold a whole record, while "A" (confirmed) and "D" (done) lines carry only an id. Open
 * rebuilds the unfinished entries and hands them out through TakePending. Write, Confirm and Done
 * then append lines under m_lock. A bounded list of recently written records survives compaction;
 * TakeRecentTwin checks incoming reports against it. Append and CompactIfIdle do not lock, so
 * their callers must already hold m_lock.
 */
#include "AlarmJournal.h"

#include "MsgKinds.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 32-bit FNV-1a over the payload bytes. DecodeLine recomputes it, so any line whose payload
// changed or was cut off is rejected.
std::uint32_t Fnv1a(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (const unsigned char c : text) {
        h = (h ^ c) * 16777619u;
    }
    return h;
}

// Example: bytes {0x01, 0xff} give "01ff". No bytes gives "-", so an empty field still stays one
// whitespace-separated token.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out.empty() ? "-" : out;
}

// Reverses Hex. "-" gives no bytes. An odd length, or any pair that sscanf cannot read as hex,
// rejects the line.
bool Unhex(const std::string& text, std::vector<std::uint8_t>& out) {
    out.clear();
    if (text == "-") {
        return true;
    }
    if (text.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) {
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

} // namespace

CAlarmJournal::~CAlarmJournal() {
    Close();
}

// Field order: id, time in days, protocol, message type, id type, model, OfType, OfData, Value, a
// confirmed flag (1 when not Unconfirmed), a has-time flag, then the hex ID and the hex user data.
// DecodeLine reads the fields back in exactly this order. Replayed is not written.
std::string CAlarmJournal::EncodeWrite(std::uint64_t id, const CTelHandlerMsg& record) {
    char head[160];
    std::snprintf(head, sizeof head, "W %" PRIu64 " %.10f %u %u %u %u %u %u %u %u %d ", id, record.Time.Days(),
                  unsigned(record.Protocol), unsigned(record.MsgType), unsigned(record.IdType),
                  unsigned(record.ModelCode), unsigned(record.OfType), unsigned(record.OfData),
                  unsigned(record.Value), unsigned(record.Unconfirmed ? 0 : 1), int(record.Time.IsNull() ? 0 : 1));
    const std::size_t dataLen = std::min<std::size_t>(record.UserDataLen, CTelHandlerMsg::USER_DATA_SIZE);
    return std::string(head) + Hex(reinterpret_cast<const std::uint8_t*>(record.ID.data()), record.ID.size()) +
           " " + Hex(record.UserData.data(), dataLen);
}

bool CAlarmJournal::DecodeLine(const std::string& line, char& tag, std::uint64_t& id,
                               std::unique_ptr<CTelHandlerMsg>& record) {
    // rfind finds the last " #". Hex and numeric fields contain no '#', so this is always the
    // checksum separator added by Append.
    const std::size_t mark = line.rfind(" #");
    if (mark == std::string::npos) {
        return false;
    }
    const std::string payload = line.substr(0, mark);
    unsigned sum = 0;
    if (std::sscanf(line.c_str() + mark + 2, "%8x", &sum) != 1 || sum != Fnv1a(payload)) {
        return false;
    }
    std::istringstream in(payload);
    std::string t;
    if (!(in >> t >> id) || t.size() != 1) {
        return false;
    }
    tag = t[0];
    // A and D lines carry only a tag and an id. Any other tag is rejected, except W, which must
    // have all twelve record fields.
    if (tag == 'A' || tag == 'D') {
        return true;
    }
    if (tag != 'W') {
        return false;
    }
    double days = 0;
    unsigned protocol = 0, msgType = 0, idType = 0, model = 0, ofType = 0, ofData = 0, value = 0, confirmed = 0;
    int hasTime = 0;
    std::string idHex, dataHex;
    if (!(in >> days >> protocol >> msgType >> idType >> model >> ofType >> ofData >> value >> confirmed >>
          hasTime >> idHex >> dataHex)) {
        return false;
    }
    std::vector<std::uint8_t> idBytes, data;
    // User data longer than the array is rejected, so the copy below always fits.
    if (!Unhex(idHex, idBytes) || !Unhex(dataHex, data) || data.size() > CTelHandlerMsg::USER_DATA_SIZE) {
        return false;
    }
    record = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_ALARM);
    record->Protocol = static_cast<std::uint16_t>(protocol);
    record->MsgType = static_cast<std::uint8_t>(msgType);
    record->IdType = static_cast<std::uint16_t>(idType);
    record->ModelCode = static_cast<std::uint16_t>(model);
    record->OfType = static_cast<std::uint16_t>(ofType);
    record->OfData = static_cast<std::uint8_t>(ofData);
    record->Value = static_cast<std::uint16_t>(value);
    // The record is unconfirmed exactly when the written flag was 0. A has-time flag of 0 leaves
    // Time null, so ProcessTelAlarm will use the clock.
    record->Unconfirmed = confirmed == 0;
    record->ID.assign(idBytes.begin(), idBytes.end());
    std::copy(data.begin(), data.end(), record->UserData.begin());
    record->UserDataLen = static_cast<std::uint16_t>(data.size());
    if (hasTime != 0) {
        record->Time = CDateTime::FromDays(days);
    }
    record->JournalId = id;
    return true;
}

bool CAlarmJournal::Open(const std::string& path, std::string& error) {
    // Close takes and releases the lock on its own, so it must run before the lock guard below,
    // not under it.
    Close();
    std::lock_guard guard(m_lock);
    m_path = path;
    // Rebuilds the state line by line. W adds an entry, A marks it confirmed and D removes it. A
    // and D lines for ids with no entry are ignored. Every W record also goes into the recent
    // list.
    std::map<std::uint64_t, SEntry> entries; // ordered by id, which is the order of writing
    std::uint64_t maxId = 0;
    std::size_t skipped = 0;
    bool cutShort = false;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::string line;
        for (int c; (c = std::fgetc(file)) != EOF;) {
            if (c != '\n') {
                line += static_cast<char>(c);
                continue;
            }
            char tag = 0;
            std::uint64_t id = 0;
            std::unique_ptr<CTelHandlerMsg> record;
            if (!DecodeLine(line, tag, id, record)) {
                ++skipped;
            } else if (tag == 'W') {
                RememberRecent(*record);
                entries[id] = SEntry{id, !record->Unconfirmed, std::move(record)};
            } else if (auto it = entries.find(id); it != entries.end()) {
                if (tag == 'D') {
                    entries.erase(it);
                } else {
                    it->second.Confirmed = true;
                    it->second.Record->Unconfirmed = false;
                }
            }
            maxId = std::max(maxId, id);
            line.clear();
        }
        // A last line without a newline is counted as damaged and dropped.
        cutShort = !line.empty();
        skipped += cutShort ? 1 : 0;
        std::fclose(file);
    }
    if (skipped != 0) {
        std::fprintf(stderr, "CAlarmJournal::Open: %zu damaged lines in %s skipped\n", skipped, path.c_str());
    }
    // The file is opened for appending, so every line lands at its end, including after a
    // truncation.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // New ids continue after the highest id read from the file.
    m_nextId = maxId + 1;
    m_pending.clear();
    m_open.clear();
    // Each surviving entry is both open, so that Done accepts its id, and pending. It is marked
    // Replayed so the record shows it came from an earlier run.
    for (auto& [id, entry] : entries) {
        entry.Record->Replayed = true;
        m_open.push_back(id);
        m_pending.push_back(std::move(entry));
    }
    // A line cut short by the crash would swallow the next one written after it.
    if (cutShort && !Append("", false)) {
        std::fprintf(stderr, "CAlarmJournal::Open: %s: %s\n", path.c_str(), std::strerror(errno));
    }
    CompactIfIdle();
    return true;
}

void CAlarmJournal::Close() {
    std::lock_guard guard(m_lock);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CAlarmJournal::IsOpen() const {
    std::lock_guard guard(m_lock);
    return m_fd >= 0;
}

// The caller must hold m_lock. A short write keeps the loop going, and EINTR retries. A write
// returning 0 or an error fails the call. Only W lines are synced; A and D lines rely on the
// reasons given where they are written.
bool CAlarmJournal::Append(const std::string& payload, bool sync) {
    char sum[16];
    std::snprintf(sum, sizeof sum, " #%08x\n", Fnv1a(payload));
    // An empty payload only ends a line that a crash cut short.
    const std::string line = payload.empty() ? std::string("\n") : payload + sum;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    while (sync && ::fdatasync(m_fd) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void CAlarmJournal::CompactIfIdle() {
    struct stat st {};
    // Compacts only when nothing is open and the file has reached COMPACT_BYTES. A failed fstat
    // also skips compaction.
    if (m_fd < 0 || !m_open.empty() || ::fstat(m_fd, &st) != 0 || st.st_size < COMPACT_BYTES) {
        return;
    }
    // Nothing is unfinished, so the file is history, but for the last alarms written: a report the
    // modem still holds because the station stopped before acknowledging it must be known as
    // journaled after the next start too.
    if (::ftruncate(m_fd, 0) != 0) {
        std::fprintf(stderr, "CAlarmJournal: %s not emptied: %s\n", m_path.c_str(), std::strerror(errno));
        return;
    }
    // Each recent record is written back with its own id and immediately marked done. After a
    // restart it is still remembered as recent, but it is not pending.
    for (const auto& record : m_recent) {
        Append(EncodeWrite(record->JournalId, *record), false);
        Append("D " + std::to_string(record->JournalId), false);
    }
}

// A null Time is filled from now before encoding, so the journal and the record keep the same
// arrival time. The id is taken only if the synced append succeeds.
bool CAlarmJournal::Write(CTelHandlerMsg& record, const SLocalTime& now) {
    std::uint64_t id = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_fd < 0) {
            return false;
        }
        if (record.Time.IsNull()) {
            record.Time = CDateTime::FromLocal(now);
        }
        id = m_nextId++;
        if (!Append(EncodeWrite(id, record), true)) {
            std::fprintf(stderr, "CAlarmJournal::Write: %s: %s\n", m_path.c_str(), std::strerror(errno));
            return false;
        }
        m_open.push_back(id);
        record.JournalId = id;
        RememberRecent(record);
    }
    // The hook runs outside the lock, after the W line is synced.
    if (m_hook) {
        m_hook(EPoint::AfterWrite, id);
    }
    return true;
}

void CAlarmJournal::Confirm(std::uint64_t id) {
    std::lock_guard guard(m_lock);
    if (m_fd >= 0 && id != 0) {
        // Not synced: lost, the alarm is only taken for unconfirmed after a crash.
        Append("A " + std::to_string(id), false);
    }
}

// Ids that are 0, unknown or already done are ignored, so a repeated Done writes nothing more. The
// BeforeDone hook runs before the lock is taken.
void CAlarmJournal::Done(std::uint64_t id) {
    if (id == 0) {
        return;
    }
    if (m_hook) {
        m_hook(EPoint::BeforeDone, id);
    }
    std::lock_guard guard(m_lock);
    const auto it = std::find(m_open.begin(), m_open.end(), id);
    if (m_fd < 0 || it == m_open.end()) {
        return;
    }
    m_open.erase(it);
    // Not synced: the alarm is committed already, and a replay finds it in the log.
    Append("D " + std::to_string(id), false);
    // Finishing the last open entry is the moment a large file can be compacted.
    CompactIfIdle();
}

// Keeps at most RECENT_MAX copies and drops the oldest first.
void CAlarmJournal::RememberRecent(const CTelHandlerMsg& record) {
    if (m_recent.size() >= RECENT_MAX) {
        m_recent.erase(m_recent.begin());
    }
    m_recent.push_back(CopyAlarm(record));
}

// Builds a separate copy of the record's alarm fields, so the recent list never refers to the
// caller's message.
std::unique_ptr<CTelHandlerMsg> CAlarmJournal::CopyAlarm(const CTelHandlerMsg& r) {
    auto copy = std::make_unique<CTelHandlerMsg>(r.Kind, r.Code);
    copy->Value = r.Value;
    copy->MsgType = r.MsgType;
    copy->ID = r.ID;
    copy->IdType = r.IdType;
    copy->ModelCode = r.ModelCode;
    copy->OfType = r.OfType;
    copy->OfData = r.OfData;
    copy->UserData = r.UserData;
    copy->UserDataLen = r.UserDataLen;
    copy->Protocol = r.Protocol;
    copy->JournalId = r.JournalId;
    copy->Time = r.Time;
    copy->Unconfirmed = r.Unconfirmed;
    copy->Replayed = r.Replayed;
    return copy;
}

bool CAlarmJournal::TakeRecentTwin(const CTelHandlerMsg& record, const CDateTime& now) {
    std::lock_guard guard(m_lock);
    // A UserData report found alone has no ID (its UserId came in the call before), so it cannot
    // tell one lift's report from another's with the same data: only the newest entry, the one
    // the modem may still hold unacknowledged, can be its twin. Held against older entries, the
    // second UserData of a call cut short would be dropped as a twin of another call's.
    const auto first = record.ID.empty() && !m_recent.empty() ? std::prev(m_recent.end()) : m_recent.begin();
    // A match must agree on protocol, message type, OfType, OfData and user data. It must also
    // agree on ID when the report has one, carry a time, and lie within RECENT_DAYS either side of
    // now. The matched entry is removed, so each remembered record can match only once.
    for (auto it = first; it != m_recent.end(); ++it) {
        const CTelHandlerMsg& r = **it;
        const double age = now.Days() - r.Time.Days();
        if (r.Protocol == record.Protocol && r.MsgType == record.MsgType && r.OfType == record.OfType &&
            r.OfData == record.OfData && r.UserDataLen == record.UserDataLen && r.UserData == record.UserData &&
            (record.ID.empty() || r.ID == record.ID) && !r.Time.IsNull() && age >= -RECENT_DAYS &&
            age <= RECENT_DAYS) {
            m_recent.erase(it);
            return true;
        }
    }
    return false;
}

// The swap hands over every pending entry once. Later calls return an empty list until the next
// Open.
std::vector<CAlarmJournal::SEntry> CAlarmJournal::TakePending() {
    std::lock_guard guard(m_lock);
    std::vector<SEntry> taken;
    taken.swap(m_pending);
    return taken;
}

std::size_t CAlarmJournal::OpenCount() const {
    std::lock_guard guard(m_lock);
    return m_open.size();
}
