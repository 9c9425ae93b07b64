#include "core/sqldb/SQLSavePointSequence.h"

namespace pos {

std::optional<platform::Error> runSavePointSequence(SQLDatabase& database, const std::string& name,
                                                    const std::function<void(SQLDatabase&, bool&)>& block) {
    std::optional<platform::Error> failure;
    platform::Error error;
    if (database.startSavePointWithName(name, &error)) {
        bool shouldRollback = false;
        block(database, shouldRollback);
        if (shouldRollback && !database.rollbackToSavePointWithName(name, &error)) failure = error;
        if (!database.releaseSavePointWithName(name, &error)) failure = error;
    } else {
        failure = error;
    }
    return failure;
}

}  // namespace pos
