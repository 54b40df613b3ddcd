/*
 * Tallies, per message and per member, whether a delivery was due and how many times it arrived.
 * sent adds a row for a sequence number, marking which members were present. received bumps one
 * cell and sorts each receipt as a first delivery (recording its latency), a duplicate, or
 * unexpected. summary derives lost and the latency percentiles from these totals.
 */
#include "delivery_ledger.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr uint8_t kNotExpected = 0;
constexpr uint8_t kExpected = 1;
// Receipts beyond this stay counted as duplicates but saturate the cell.
constexpr uint8_t kCellMax = 255;
} // namespace

DeliveryLedger::DeliveryLedger(int members)
    : members_(members)
{
}

void DeliveryLedger::sent(int64_t seq, const std::vector<bool>& inRoom)
{
    if (seq < 0)
        return;
    // Rows grow to seq + 1. Skipped sequence numbers leave empty rows, which summary does not
    // count as messages.
    if (counts_.size() <= size_t(seq))
        counts_.resize(size_t(seq) + 1);
    std::vector<uint8_t>& row = counts_[size_t(seq)];
    row.assign(size_t(members_), kNotExpected);
    // Members past the end of inRoom are left not expected.
    for (int m = 0; m < members_ && m < int(inRoom.size()); ++m) {
        if (inRoom[size_t(m)]) {
            row[size_t(m)] = kExpected;
            ++expected_;
        }
    }
}

void DeliveryLedger::received(int64_t seq, int member, uint32_t latencyUs)
{
    if (seq < 0 || size_t(seq) >= counts_.size() || member < 0 || member >= members_)
        return;
    std::vector<uint8_t>& row = counts_[size_t(seq)];
    // An empty row means this seq was never sent.
    if (row.empty())
        return;
    uint8_t& cell = row[size_t(member)];
    if (cell == kNotExpected) {
        ++unexpected_;
        return;
    }
    if (cell == kExpected) {
        ++firstReceipts_;
        latenciesUs_.push_back(latencyUs);
    } else {
        ++duplicated_;
    }
    // A cell holds 1 plus its receipt count, capped at 255.
    if (cell < kCellMax)
        ++cell;
}

DeliveryLedger::Summary DeliveryLedger::summary() const
{
    Summary s;
    s.messages = int64_t(std::count_if(counts_.begin(), counts_.end(), [](const auto& row) { return !row.empty(); }));
    s.expected = expected_;
    s.delivered = firstReceipts_;
    // Every expected cell with no first receipt is lost.
    s.lost = expected_ - firstReceipts_;
    s.duplicated = duplicated_;
    s.unexpected = unexpected_;
    s.p50Us = percentile(latenciesUs_, 0.50);
    s.p99Us = percentile(latenciesUs_, 0.99);
    s.maxUs = latenciesUs_.empty() ? 0 : *std::max_element(latenciesUs_.begin(), latenciesUs_.end());
    return s;
}

uint32_t DeliveryLedger::percentile(std::vector<uint32_t> values, double p)
{
    if (values.empty() || p <= 0)
        return 0;
    // Nearest rank: the smallest value with at least p of all values at or below it.
    const size_t rank = size_t(std::ceil(std::min(p, 1.0) * double(values.size())));
    const auto nth = values.begin() + std::ptrdiff_t(std::max<size_t>(rank, 1) - 1);
    // nth_element works on the by-value copy, so the caller's vector is not reordered.
    std::nth_element(values.begin(), nth, values.end());
    return *nth;
}
