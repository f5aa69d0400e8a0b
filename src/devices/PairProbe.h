#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MidiPortPair;
class QtRtMIDI;

// Asks the units on every port pair of the link who they are, all pairs at
// the same time: each pair is opened on ports of its own, gets the ID request,
// and is polled 20 times, 10 ms apart, just as one pair probed alone, so that
// many pairs take the time of one. Runs on the calling thread.
class PairProbe
{
public:
    // Handles one message polled from `pair`; false ends the polling of that pair.
    using Taker = std::function<bool(unsigned int pair, std::vector<uint8_t>& message)>;
    // Checked after each round of polls; true ends the probe early.
    using Finished = std::function<bool()>;

    explicit PairProbe(QtRtMIDI& link);
    ~PairProbe();
    PairProbe(const PairProbe&) = delete;
    PairProbe& operator=(const PairProbe&) = delete;

    // Closes the link's own pair, probes every pair of its pair list, and
    // closes the probe's ports again. Callback mode is on afterwards when any
    // pair could be opened.
    void run(const Taker& take, const Finished& finished = {});

    unsigned int pairCount() const { return static_cast<unsigned int>(m_polling.size()); }
    // Whether pair `pair` was opened and got the ID request.
    bool asked(unsigned int pair) const;
    // Whether pair `pair` is still being polled.
    bool polling(unsigned int pair) const;
    // Sends `message` on pair `pair` while the probe runs, e.g. from the taker.
    bool send(unsigned int pair, std::vector<uint8_t> message);

private:
    bool openAll();
    void pollRounds(const Taker& take, const Finished& finished);

    QtRtMIDI& m_link;
    std::vector<std::unique_ptr<MidiPortPair>> m_pairs;
    std::vector<bool> m_asked;
    std::vector<bool> m_polling;
};
