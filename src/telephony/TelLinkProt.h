#pragma once

#include "Clock.h"
#include "SerialPort.h"

#include <cstdint>

// Frame layer of the modem link: command byte, length byte (when bit 7 of the command is set),
// data bytes (the first is the flags byte) and a check byte that is 0xFF XOR all bytes before it.
// Frames are held as in CComMsg: buffer[0] the command, buffer[1..N] the N data bytes.
class CTelLinkProt {
public:
    // Results of the frame operations.
    enum Result : std::uint16_t {
        TELLINK_TX_OK = 2,
        TELLINK_TX_ERROR = 3,
        TELLINK_RX_BUSY = 4,
        TELLINK_RX_FRAME = 5,
        TELLINK_RX_TIMEOUT = 6,
        TELLINK_RX_CHECK_ERROR = 7,
        TELLINK_RX_READ_ERROR = 8,
    };

    // Receive states.
    enum RxState : std::uint16_t { RX_COMMAND = 0, RX_LENGTH = 1, RX_DATA = 2, RX_CHECK = 3 };

    static constexpr std::uint32_t INTER_BYTE_GAP_MS = 50;
    static constexpr std::uint16_t MAX_DATA = 255;
    // Size a frame buffer must have: the command and up to 255 data bytes.
    static constexpr std::uint16_t FRAME_BUFFER_SIZE = MAX_DATA + 1;

    explicit CTelLinkProt(const IClock& clock = CSystemClock::Instance()) : m_clock(&clock) {}

    bool Open(std::int16_t port, std::uint32_t speed);
    void Close();
    bool IsOpen() const { return m_port.IsOpen(); }
    // Bytes read from the port and not yet taken by the reader.
    bool HasBufferedInput() const { return m_port.HasBufferedBytes(); }

    // Sends buffer[0] as the command and buffer[1..n] as the data bytes.
    std::uint16_t WriteFrame(const std::uint8_t* buffer, std::uint16_t n);
    // One byte of reception, waiting up to 1 ms for it; on TELLINK_RX_FRAME count is N and buffer
    // holds the frame.
    std::uint16_t ReadStep(std::uint8_t* buffer, std::uint16_t& count);
    // Repeats ReadStep until it has a result or the time-out has elapsed (TELLINK_RX_TIMEOUT).
    std::uint16_t WaitFrame(std::uint8_t* buffer, std::uint16_t& count, std::uint32_t timeoutMs);
    // Drops up to 255 waiting bytes.
    void DiscardInput();
    // Frames with this command carry no news that is waited for (the idle status reply): the
    // reader takes such a frame in one piece once the line has surely carried it, as long as the
    // last one was, instead of waking for its bytes as they come. -1: none.
    void SetQuietFrame(int command) { m_quietCommand = command; }

    // The check byte of a frame as it goes on the wire.
    static std::uint8_t CheckByte(const std::uint8_t* wire, std::size_t length);

    std::uint16_t RxStateNow() const { return m_rxState; }

private:
    std::uint16_t ReadStepWaiting(std::uint8_t* buffer, std::uint16_t& count, std::uint32_t maxWaitMs);
    // Bytes the frame in progress still needs at least (0 between frames).
    std::uint16_t BytesStillToCome() const;
    // How long the line takes to carry that many bytes at the port's speed, rounded down or up.
    std::uint32_t LineTimeMs(std::uint16_t bytes, bool roundUp = false) const;
    bool InQuietFrame() const { return m_rxState != RX_COMMAND && m_command == m_quietCommand; }
    // Learns from the end of a wait for a reply how long a quiet reply takes after a send.
    void LearnQuietReply(std::uint16_t result, std::uint32_t elapsedMs, bool wholeAtFirstLook);

    static constexpr std::uint32_t LOOKS_BEFORE_SOONER = 4;
    static constexpr std::uint16_t QUIET_EXCHANGE_BYTES = 16;
    static constexpr std::uint32_t QUIET_REPLY_SLACK_MS = 10;

    const IClock* m_clock;
    std::uint16_t m_fixedLength = 2;
    std::uint16_t m_rxState = RX_COMMAND;
    std::uint16_t m_expected = 0;
    std::uint16_t m_stored = 0;
    std::uint16_t m_dataCount = 0;
    std::uint8_t m_check = 0xFF;
    std::uint32_t m_lastByteTick = 0;
    int m_command = -1;              // of the frame in progress
    int m_quietCommand = -1;
    std::uint16_t m_quietLength = 0; // data bytes of the last quiet frame
    // The thread has waited since its last read of the port; until then the driver, emptied by
    // that read, is not asked again within the same millisecond.
    bool m_waited = true;
    std::uint32_t m_lastReadTick = 0;
    std::uint32_t m_waitCount = 0; // waits of the reader for the line, to tell a whole first look
    // How long after a send the last quiet reply was complete, while the replies are quiet.
    bool m_quietReplyKnown = false;
    std::uint32_t m_quietReplyMs = 0;
    std::uint32_t m_wholeLooks = 0;
    CSerialPort m_port;
};
