// The register of workers (근로자명부) of a store: for every worker who has worked there, the
// name, birth date, address, the work done, the date of hiring, each contract period, the date
// of retirement and its reason, and the career note. The reason is the accepted resignation
// letter's when there is one, else the end of the contract period.
#pragma once

#include "common/json.h"
#include "store/db.h"

#include <string>

namespace tolva {

// { store: {id, storeName, ownerName, businessNo, address}, workers: [{workerId, name, birthDate,
//   address, phone, job, hireDate, contracts: [{title, job, startDate, endDate, employmentType}],
//   periodsText, retired, retirementDate, retirementReason, careerNote}] }
// Workers by hiring date, then name. Refuses an unknown store.
Json build_worker_register(store::Database& db, const std::string& store_id, const std::string& today);

}
