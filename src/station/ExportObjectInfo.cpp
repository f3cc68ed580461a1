/*
 * Builds a delimited text export of every object record, for a spreadsheet. MakeRequest asks for
 * all objects, and OnReply turns the chain of reply records into one line each. A line holds the
 * ticked fields (m_checked) in field-number order, joined by the chosen separator. Every new line
 * starts selected, and SelectLine can drop lines. FileContent joins the selected lines with CR LF,
 * and WriteFile stores them. A reply that is neither a list nor "none found" leaves the earlier
 * lines in place.
 */
#include "ExportObjectInfo.h"

#include "DbResults.h"
#include "MsgKinds.h"
#include "ObjectInfoReqMsg.h"
#include "Translate.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

// Translation tags of the field captions, indexed by field number.
const char* const FIELD_TAGS[CExportObjectInfo::FIELD_COUNT] = {
    "IDS_EXPORTOBJECTINFODLG_MSG_1",  "IDS_EXPORTOBJECTINFODLG_MSG_2",  "IDS_EXPORTOBJECTINFODLG_MSG_3",
    "IDS_EXPORTOBJECTINFODLG_MSG_4",  "IDS_EXPORTOBJECTINFODLG_MSG_5",  "IDS_EXPORTOBJECTINFODLG_MSG_6",
    "IDS_EXPORTOBJECTINFODLG_MSG_7",  "IDS_EXPORTOBJECTINFODLG_MSG_8",  "IDS_EXPORTOBJECTINFODLG_MSG_9",
    "IDS_EXPORTOBJECTINFODLG_MSG_10", "IDS_EXPORTOBJECTINFODLG_MSG_11", "IDS_EXPORTOBJECTINFODLG_MSG_12",
    "IDS_EXPORTOBJECTINFODLG_MSG_13",
};

// A value that holds the separator, a quote or a line end (notes typed on several lines) is
// quoted as spreadsheets read it back: in double quotes, a quote doubled, line ends as CR LF.
std::string Field(const std::string& value, char separator) {
    // Fast path: a value with no quote, CR, LF or separator is returned as it is. With ';', the
    // value Main St; 4 comes back as "Main St; 4" in quotes.
    if (value.find_first_of(std::string("\"\r\n") + separator) == std::string::npos) {
        return value;
    }
    std::string quoted = "\"";
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            quoted += "\"\"";
        } else if (c == '\r' || c == '\n') {
            // A CR LF pair is one line end, and a lone CR or LF becomes CR LF too. So a\nb becomes
            // "a\r\nb" in quotes.
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
                ++i;
            }
            quoted += "\r\n";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

const char* Bool(bool value) {
    return value ? "TRUE" : "FALSE";
}

} // namespace

const char* CExportObjectInfo::FieldTag(int field) {
    // A field number out of range gets an empty tag instead of a read past the table.
    return field >= 0 && field < FIELD_COUNT ? FIELD_TAGS[field] : "";
}

void CExportObjectInfo::SetDefault() {
    m_checked.fill(false);
    m_checked[FIELD_ID_CODE] = true;
    m_checked[FIELD_ID_INFO] = true;
}

void CExportObjectInfo::SetAll() {
    m_checked.fill(true);
}

void CExportObjectInfo::ClearAll() {
    m_checked.fill(false);
}

void CExportObjectInfo::SetCount(std::int64_t count) {
    // Clamped to 0..MAX_COUNT before the narrowing cast, so a negative or huge count cannot wrap.
    // For example, -5 becomes 0.
    m_count = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, MAX_COUNT));
}

MsgPtr CExportObjectInfo::MakeRequest() {
    return std::make_unique<CObjectInfoReqMsg>(MsgKind::DB_OBJECT_FIND, CObjectInfoReqMsg::ALL, std::string(),
                                               MsgKind::UI_EXPORT_OBJECT_REPLY);
}

CExportObjectInfo::EReply CExportObjectInfo::OnReply(const CObjectInfoMsg& reply) {
    if (reply.Status == ObjectResult::FIND_NONE) {
        return EReply::NoObjects;
    }
    // m_lines is cleared only after this check, so a failed reply keeps the previous export.
    if (reply.Status != ObjectResult::FIND_LIST) {
        return EReply::Failed;
    }
    m_lines.clear();
    // Only Last limits the lines, to m_count. The reply itself is the first record, and NextRecord
    // leads to the rest. A count of 0 still returns Lines, with none built.
    std::int64_t left = m_records == ERecords::Last ? m_count : MAX_COUNT;
    for (const CObjectInfoMsg* object = &reply; object != nullptr && left > 0;
         object = object->NextRecord()) {
        m_lines.push_back({BuildLine(*object), true});
        --left;
    }
    return EReply::Lines;
}

std::string CExportObjectInfo::NoObjectsText() {
    return Text::Tr("IDS_EXPORTOBJECTINFODLG_MSG_14");
}

std::string CExportObjectInfo::BuildLine(const CObjectInfoMsg& object) const {
    // Any separator setting other than Comma gives ';'.
    const char separator = m_separator == ESeparator::Comma ? ',' : ';';
    std::string line;
    bool first = true;
    for (int field = 0; field < FIELD_COUNT; ++field) {
        if (!Checked(field)) {
            continue;
        }
        std::string value;
        switch (field) {
        case FIELD_ID_CODE:
            value = object.IdCode;
            break;
        case FIELD_ID_INFO:
            value = object.IdInfo;
            break;
        case FIELD_ADDRESS:
            value = object.Address;
            break;
        case FIELD_DAYS:
            // At least two digits, so 7 becomes "07".
            value = Text::Format("%02d", int(object.Days));
            break;
        case FIELD_TEST_ALARM_ONLY:
            value = Bool(object.TestAlarmOnly);
            break;
        case FIELD_POPUP_ENABLED:
            value = Bool(object.AlarmPopUpEnabled);
            break;
        case FIELD_MAIL_TECH:
            value = object.MailAddrTech;
            break;
        case FIELD_SMS_TECH:
            value = object.SmsNumTech;
            break;
        case FIELD_MAIL_EMG:
            value = object.MailAddrEmg;
            break;
        case FIELD_SMS_EMG:
            value = object.SmsNumEmg;
            break;
        case FIELD_NOTES:
            value = object.Notes;
            break;
        case FIELD_ELEVATOR_TYPE:
            value = object.ElevatorType;
            break;
        case FIELD_CUSTOMER:
            value = object.Customer;
            break;
        default:
            break;
        }
        // A separator between every two ticked fields, so an empty value keeps its column.
        if (!first) {
            line += separator;
        }
        first = false;
        line += Field(value, separator);
    }
    return line;
}

void CExportObjectInfo::SelectLine(std::size_t line, bool selected) {
    if (line < m_lines.size()) {
        m_lines[line].selected = selected;
    }
}

// Each selected line ends with CR LF, the last one too. With nothing selected the content is
// empty.
std::string CExportObjectInfo::FileContent() const {
    std::string content;
    for (const SLine& line : m_lines) {
        if (line.selected) {
            content += line.text;
            content += "\r\n";
        }
    }
    return content;
}

bool CExportObjectInfo::WriteFile(const std::string& path) const {
    const std::string content = FileContent();
    // Binary mode writes the "\r\n" ends unchanged, and trunc replaces an existing file.
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file) {
        return false;
    }
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // close flushes the data, so the stream state checked after it also covers a failed write or
    // flush.
    file.close();
    return static_cast<bool>(file);
}

std::string CExportObjectInfo::WriteFailedText(const std::string& path) {
    return Text::TrF("IDS_EXPORTOBJECTINFODLG_MSG_15", path.c_str());
}
