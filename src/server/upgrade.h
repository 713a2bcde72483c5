// Bringing a database up to this release, as start-up and a restore do it: init_db, and then the
// test-only failure that lets tests see what a broken migration leaves behind.
#pragma once

namespace tolva {

void upgrade_database();

}
