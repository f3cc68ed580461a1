/*
 * Maps AlarmInfo rows to alarm records and back. Read copies a row selected with COLUMNS by
 * position, columns 0 to 12, so the column list and the indices in Read must change together.
 * Insert binds every column except the key and reads the new key back from the same statement.
 */
#include "AlarmInfoSet.h"

#include "AlarmInfoMsg.h"
#include "DbConnection.h"

#include <cstdint>

const char* const CAlarmInfoSet::COLUMNS =
    "PrimaryKey, IdCode, AlarmSource, AlarmType, IdInfo, OpFailType, Text, AlarmStatus, AlarmTime, AckTime, "
    "ExecTime, AckOperator, ExecOperator";

void CAlarmInfoSet::Read(const CDbStmt& stmt, CAlarmInfoMsg& record) {
    // Integer columns are narrowed by cast, so values outside a field's range wrap instead of
    // failing.
    record.PrimaryKey = static_cast<std::uint32_t>(stmt.Int(0));
    record.IdCode = stmt.Text(1);
    record.AlarmSource = static_cast<std::uint8_t>(stmt.Int(2));
    record.AlarmType = static_cast<std::uint8_t>(stmt.Int(3));
    record.IdInfo = stmt.Text(4);
    record.OpFailType = static_cast<std::uint8_t>(stmt.Int(5));
    record.Text.SetText(stmt.Text(6));
    record.AlarmStatus = static_cast<std::uint8_t>(stmt.Int(7));
    record.AlarmTime = stmt.Date(8);
    record.AckTime = stmt.Date(9);
    record.ExecTime = stmt.Date(10);
    record.AckOperator = stmt.Text(11);
    record.ExecOperator = stmt.Text(12);
}

std::uint32_t CAlarmInfoSet::Insert(CDbConnection& db, const CAlarmInfoMsg& record) {
    CDbStmt stmt =
        db.Prepare("INSERT INTO AlarmInfo (IdCode, AlarmSource, AlarmType, IdInfo, OpFailType, "
                   "Text, AlarmStatus, AlarmTime, AckTime, ExecTime, AckOperator, ExecOperator) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) RETURNING PrimaryKey");
    // The length arguments (20, 255, 30) cap each text at its column's length.
    stmt.Bind(1, record.IdCode, 20)
        .Bind(2, static_cast<int>(record.AlarmSource))
        .Bind(3, static_cast<int>(record.AlarmType))
        .Bind(4, record.IdInfo, 255)
        .Bind(5, static_cast<int>(record.OpFailType))
        .Bind(6, record.Text.Text(), 255)
        .Bind(7, static_cast<int>(record.AlarmStatus))
        .Bind(8, record.AlarmTime)
        .Bind(9, record.AckTime)
        .Bind(10, record.ExecTime)
        .Bind(11, record.AckOperator, 30)
        .Bind(12, record.ExecOperator, 30);
    // The key comes from the RETURNING row; when Step yields no row, the result is 0.
    const std::uint32_t key = stmt.Step() ? static_cast<std::uint32_t>(stmt.Int(0)) : 0;
    stmt.Execute();
    // Every insert notifies the connection that alarms changed, once the statement has run.
    db.NotifyAlarmsChanged();
    return key;
}
