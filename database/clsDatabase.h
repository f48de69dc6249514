#pragma once

#include "DatabaseTimeouts.h"
#include "Errors.h"
#include "Integer16.h"
#include "Recordset.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace morvik {

class ComboList;
class Command;
class Connection;
class FlexGrid;
struct ConnectionSettings;

// The database-access class of the application's screens. It composes its connection
// string from the connection settings file, opens the connection on demand and runs the
// SQL text its caller composes. Its connection, command and result set are each created on
// first use and released by conclose or rstRecordSetclose.
//
// The driver's work (opening the connection, running a statement, fetching its rows) runs on a
// worker thread while the calling thread waits (runWaiting): the calls stay synchronous, the
// windows stay alive, and every wait is bounded. A login gets Database/LoginTimeout seconds,
// a statement Database/QueryTimeout (read at each open of the connection), and the driver 5
// seconds more before the call is abandoned. A call the operator cancels, or one abandoned,
// takes the connection and the command along (they are released once the driver returns, and
// the next use opens a fresh connection), and reaches its caller as CancelledError or as the
// NoAnswerError.
//
// While one of its calls waits, the instance is busy: any other call on it (from a timer or
// a slot that runs during the wait) throws busyError() at once and changes nothing, so the
// waiting call finds its connection, command and result set as it left them. Another
// instance may be used meanwhile.
class clsDatabase {
public:
    clsDatabase();
    ~clsDatabase();
    clsDatabase(const clsDatabase&) = delete;
    clsDatabase& operator=(const clsDatabase&) = delete;

    // The public result set; created on first use. Like every call below, throws
    // busyError() while another call on this instance waits.
    Recordset& rstRecordSet();
    void setRstRecordSet(std::shared_ptr<Recordset> recordset);

    // A text for the holder's own use; nothing here reads or writes it.
    QString ConnectionString;

    // Reads the settings file and sets the connection string of `con`; when the file gives
    // no values the string stays as it was. Fails only as busyError().
    void connection();

    // True when this call opened the connection; false when it was open already (nothing is
    // shown or read) or could not be opened (after "Connect to fail", with `con` and `cmd`
    // released). A connection found lost is no longer open: this opens it again. Never fails;
    // only a cancel by the operator passes, as CancelledError, with nothing shown and `con`
    // and `cmd` released, and busyError() while another call waits.
    bool conopen();

    // Replaces rstRecordSet with a static, client-side result set of the prepared command.
    void rstRecordSetOpen();

    // Runs `query`; rows it gives back are discarded and rstRecordSet stays as it was.
    void insert_query(const QString& query);

    // Opens the result of `query` in rstRecordSet and returns its row count.
    Integer select_query(const QString& query);

    // The value of column `field` in the last row of `query`'s result, 0 when it has no
    // row. `boundValues` go to the query's positional placeholders, in order, for this
    // call only.
    Integer getID(const QString& query, Integer field, const QVariantList& boundValues = {});

    // When `query` gives rows, replaces the items of `combo` with the text of column `field`
    // of each row, in row order; an empty result leaves the items as they are.
    void fillcombo(ComboList& combo, const QString& query, Integer field);

    // Shapes `grid` to the result of `query`: the column names in header row 0, result row r
    // in grid row r + 1, each column (L + 1) × 100 twips wide for its longest text of L
    // characters, at most 32,767. Null values leave their cells as they were.
    void fill_grid(FlexGrid& grid, const QString& query);

    // Release `con` and `cmd`; an open connection ends with them. Fails only as busyError().
    void conclose();
    // Releases rstRecordSet. Fails only as busyError().
    void rstRecordSetclose();

private:
    // Throws busyError() while a call of this instance waits.
    void requireIdle() const;
    Connection& con();
    Command& cmd();
    void applySettings(const ConnectionSettings* settings);
    // conopen's work: true when this call opened the connection, false when it was open.
    // When it cannot be opened, shows "Connect to fail", releases `con` and `cmd` and throws
    // the Failure that says why.
    // Cancelled, it shows nothing and throws CancelledError.
    bool openOrReport();
    // Runs `work` over `con`, `cmd` and `recordset` on a worker thread; they come back when it
    // returns or fails, and are abandoned with it otherwise (see the class comment).
    template <class Work>
    void onWorker(const QString& progressText, std::chrono::seconds timeout, Work work,
                  Recordset* recordset = nullptr, QStringList* texts = nullptr);
    // rstRecordSetOpen, which also makes the texts of column `field` of every row on the
    // worker, beside the values: empty for a result without rows or without that column.
    // Throws as rstRecordSetOpen.
    QStringList openRecordSetWithTexts(Integer field);
    // rstRecordSet closed and set up afresh (static, client-side) over `cmd`, ready to open.
    // Throws busyError() while another call waits.
    Recordset& freshRecordSet();
    // Every query starts here: the connection opened if it is not (a failure to open fails
    // the query with its reason, after "Connect to fail"), then `cmd` set up afresh for
    // `query` over `con`.
    void prepareCommand(const QString& query);

    std::shared_ptr<Recordset> m_rstRecordSet;
    std::unique_ptr<Connection> m_con;
    std::unique_ptr<Command> m_cmd; // runs over m_con
    DatabaseTimeouts m_timeouts;    // as read at the last open
    // The password of the settings the connection string was last composed from: what a
    // driver's message may echo of the string is masked before it leaves this class.
    QString m_password;
    bool m_waiting = false; // a call waits for the worker
};

// "The database is busy with another request.": a call on a clsDatabase whose other call is
// still waiting (SQLSTATE HY010, function sequence error, as ODBC reports a call on a handle
// that is still at work).
DatabaseError busyError();

} // namespace morvik
