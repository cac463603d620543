#pragma once

#include "api/AnswerCache.h"
#include "api/AnswerWriter.h"
#include "feeds/Catalogue.h"
#include "feeds/QuoteFeed.h"
#include "ops/ServiceOptions.h"

#include <memory>
#include <string>
#include <vector>

namespace quayline::server {

// What a reload replaces: the options that take effect per request, the feed and the catalogue, with
// what is written from them once. Immutable once made but for the answer cache, which is thread-safe.
struct Configuration {
    Configuration(ServiceOptions opts, std::shared_ptr<const QuoteFeed> quoteFeed, Catalogue instruments)
        : options(std::move(opts))
        , feed(std::move(quoteFeed))
        , catalogue(std::move(instruments))
        , defaults(catalogue.defaultSelection())
        , catalogueText(catalogue)
    {
    }
    ServiceOptions options;
    std::shared_ptr<const QuoteFeed> feed;
    Catalogue catalogue;
    std::vector<std::string> defaults;
    AnswerWriter::CatalogueText catalogueText;
    mutable AnswerCache answers; // written from this feed and catalogue only
};

} // namespace quayline::server
