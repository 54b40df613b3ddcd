#pragma once

#include <cstdint>
#include <vector>

// What a room delivered of the messages a load run sent: for every message,
// who was in the room when it left (and so must get it) and how often each
// member got it, and the time from send to receipt of every delivery.
// Members are numbered 0..members-1.
class DeliveryLedger {
public:
    struct Summary {
        int64_t messages = 0;
        int64_t expected = 0;    // (message, member in the room when it was sent)
        int64_t delivered = 0;   // first receipts of expected deliveries
        int64_t lost = 0;        // expected, never received
        int64_t duplicated = 0;  // receipts after the first
        int64_t unexpected = 0;  // receipts by members who were not in the room at the send
        uint32_t p50Us = 0, p99Us = 0, maxUs = 0;
    };

    explicit DeliveryLedger(int members);

    // Message seq (0, 1, 2, ... in order) left with these members in the room.
    void sent(int64_t seq, const std::vector<bool>& inRoom);
    // Member got message seq latencyUs after it was sent. Unknown seqs are ignored.
    void received(int64_t seq, int member, uint32_t latencyUs);
    // True once every expected delivery arrived at least once.
    bool complete() const { return firstReceipts_ == expected_; }

    Summary summary() const;

    // Nearest-rank percentile (p in (0, 1]) of the values; 0 when there are none.
    static uint32_t percentile(std::vector<uint32_t> values, double p);

private:
    int members_;
    // Per message, per member: 0 not expected, 1 expected, then +1 per receipt.
    std::vector<std::vector<uint8_t>> counts_;
    std::vector<uint32_t> latenciesUs_;
    int64_t expected_ = 0, firstReceipts_ = 0, duplicated_ = 0, unexpected_ = 0;
};
