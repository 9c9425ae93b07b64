#pragma once
// The transaction and save-point sequences shared by the database queue and the pool.
#include <functional>
#include <optional>
#include <string>

#include "core/sqldb/SQLDatabase.h"

namespace pos {

// Begins a transaction (deferred when asked), runs the block, and rolls back when the block
// set its flag, else commits.
void runTransactionSequence(SQLDatabase& database, bool deferred,
                            const std::function<void(SQLDatabase&, bool&)>& block);

// Starts the save point, runs the block, rolls back to it when the block set its flag, and
// releases it; answers the error of the last step that failed.
std::optional<platform::Error> runSavePointSequence(SQLDatabase& database, const std::string& name,
                                                    const std::function<void(SQLDatabase&, bool&)>& block);

}  // namespace pos
