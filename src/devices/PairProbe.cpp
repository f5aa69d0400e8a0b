#include "devices/PairProbe.h"

#include "midi/MidiPortPair.h"
#include "midi/QtRtMIDI.h"

#include <QThread>

#include <algorithm>

namespace
{

constexpr unsigned int POLLS_PER_PAIR = 20;
constexpr unsigned int POLL_SLEEP_MS = 10;

} // namespace

PairProbe::PairProbe(QtRtMIDI& link) : m_link(link)
{
}

PairProbe::~PairProbe() = default;

void PairProbe::run(const Taker& take, const Finished& finished)
{
    if (openAll())
        pollRounds(take, finished);
    const bool anyAsked = std::find(m_asked.begin(), m_asked.end(), true) != m_asked.end();
    m_pairs.clear();
    std::fill(m_polling.begin(), m_polling.end(), false);
    if (anyAsked)
        m_link.setCallbackMode(true);
}

// The link's own pair is closed first: some services let a port be opened
// only once, and the scan reopens the pair it connects to anyway.
bool PairProbe::openAll()
{
    m_link.closePort();
    const unsigned int count = m_link.portCount();
    m_pairs.clear();
    m_pairs.resize(count);
    m_asked.assign(count, false);
    m_polling.assign(count, false);
    bool any = false;
    for (unsigned int p = 0; p < count; ++p) {
        m_pairs[p] = m_link.openSidePair(p);
        if (!m_pairs[p])
            continue;
        std::vector<uint8_t> request = QtRtMIDI::idRequest();
        if (!m_link.sendOn(*m_pairs[p], request)) {
            m_pairs[p].reset();
            continue;
        }
        m_asked[p] = true;
        m_polling[p] = true;
        any = true;
    }
    return any;
}

// One poll of every pair still polling per round, then one sleep, so that
// every pair gets the answer window it would get alone.
void PairProbe::pollRounds(const Taker& take, const Finished& finished)
{
    std::vector<uint8_t> message;
    for (unsigned int poll = 0; poll < POLLS_PER_PAIR; ++poll) {
        for (unsigned int p = 0; p < m_pairs.size(); ++p) {
            if (!m_polling[p])
                continue;
            if (m_link.receiveOn(*m_pairs[p], message) && !take(p, message)) {
                m_polling[p] = false;
                m_pairs[p].reset();
            }
        }
        if (std::find(m_polling.begin(), m_polling.end(), true) == m_polling.end())
            return;
        if (finished && finished())
            return;
        QThread::msleep(POLL_SLEEP_MS);
    }
}

bool PairProbe::asked(unsigned int pair) const
{
    return pair < m_asked.size() && m_asked[pair];
}

bool PairProbe::polling(unsigned int pair) const
{
    return pair < m_polling.size() && m_polling[pair];
}

bool PairProbe::send(unsigned int pair, std::vector<uint8_t> message)
{
    if (pair >= m_pairs.size() || !m_pairs[pair])
        return false;
    return m_link.sendOn(*m_pairs[pair], message);
}
