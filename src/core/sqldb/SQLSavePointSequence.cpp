/*
 * Wraps a caller's block in a transaction or a save point on the database it is handed. The block
 * receives that database and a flag that starts false; setting it asks for the changes to be
 * undone. Only the save-point form reports errors, and it skips the block when the save point
 * cannot be started.
 */
#include "core/sqldb/SQLSavePointSequence.h"

namespace pos {

void runTransactionSequence(SQLDatabase& database, bool deferred,
                            const std::function<void(SQLDatabase&, bool&)>& block) {
    if (deferred)
        database.beginDeferredTransaction();
    else
        database.beginTransaction();
    bool shouldRollback = false;
    block(database, shouldRollback);
    if (shouldRollback)
        database.rollback();
    else
        database.commit();
}

std::optional<platform::Error> runSavePointSequence(SQLDatabase& database, const std::string& name,
                                                    const std::function<void(SQLDatabase&, bool&)>& block) {
    std::optional<platform::Error> failure;
    platform::Error error;
    if (database.startSavePointWithName(name, &error)) {
        bool shouldRollback = false;
        block(database, shouldRollback);
        if (shouldRollback && !database.rollbackToSavePointWithName(name, &error)) failure = error;
        // SQLite keeps a save point on its stack after a rollback to it, so the release is needed
        // on both paths.
        if (!database.releaseSavePointWithName(name, &error)) failure = error;
    } else {
        failure = error;
    }
    return failure;
}

}  // namespace pos
