// Creates or migrates the schema and runs the start-up fix-ups, in one transaction.
// Safe to run any number of times. Start-up and a database restore call it.
#pragma once

namespace tolva {

void init_db();

}
