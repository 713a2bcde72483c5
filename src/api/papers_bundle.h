// The inspection bundle: one ZIP of a store's papers of the last three years — each signed
// contract as PDF with its signature evidence, each issued wage statement, the register of
// workers, the wage ledger of every month and the attendance records of every month — with an
// index page naming every file. It is built on a thread of its own (the contract PDFs are
// printed by the browser, which calls back into this server), file by file into a scratch
// folder and then into the archive, so memory stays flat whatever the store's size; the page
// follows its progress and downloads the finished file in pieces.
#pragma once

#include "store/call.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tolva {

// Builds the bundle of `store_id` as of `today` into `zip_path`, reporting progress (0 … 1) and
// the step in words. The contract PDFs are printed through the server on `port`; 0 leaves them
// out (with a note in the index). Holds no transaction while a PDF prints. Gives the number of
// files inside. Throws on failure; a ValidationError for an unknown store.
int build_inspection_bundle(const std::string& store_id, const std::string& today, int port,
    const std::filesystem::path& zip_path, const std::function<void(double, const std::string&)>& progress);

Reply api_start_inspection_bundle(Call& call);    // POST /api/inspection-bundles {storeId}
Reply api_inspection_bundle_status(Call& call);   // GET /api/inspection-bundles/{id}
Reply api_inspection_bundle_download(Call& call); // GET /api/inspection-bundles/{id}/download

}
