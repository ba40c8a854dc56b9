/*
 * Sender and Receiver share one ChannelState through a shared_ptr. Its mutex guards the item
 * deque, the live-sender count and the receiver flag, and its condition variable wakes the
 * receiver. Each Sender that holds state counts once: make_channel's Sender adds the first, each
 * copy adds one, a move carries the count over, and destruction takes it back. Destroying the
 * Receiver discards queued items and makes later sends return false.
 */
#pragma once

// An unbounded many-senders, one-receiver channel. Sending never waits; the receiver waits for the next item
// and sees the end once every sender is gone and the items left have been taken.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace reelmint::queue {

namespace detail {
// senders counts the live Sender objects that hold this state. receiver_alive becomes false once,
// when the Receiver closes.
template <typename T> struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
} // namespace detail

template <typename T> class Receiver;

template <typename T> class Sender {
public:
    Sender() = default;
    Sender(const Sender& other)
        : m_state(other.m_state)
    {
        attach();
    }
    // The moved-from Sender is left without state, so its destructor detaches nothing and the
    // count is unchanged.
    Sender(Sender&& other) noexcept
        : m_state(std::move(other.m_state))
    {
    }
    // The by-value parameter has already copied (and attached) or moved. The swapped-out state is
    // detached when other is destroyed.
    Sender& operator=(Sender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver is gone: the item is dropped, and the caller carries on.
    bool send(T item) const
    {
        // A default-constructed or moved-from Sender has no state and drops every item.
        if (!m_state)
            return false;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive)
                return false;
            m_state->items.push_back(std::move(item));
        }
        // The item is already queued under the lock, so the woken receiver's wait predicate sees
        // it.
        m_state->ready.notify_one();
        return true;
    }

    [[nodiscard]] bool valid() const noexcept { return m_state != nullptr; }

private:
    template <typename U> friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
        attach();
    }

    void attach()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }

    // notify_all wakes a receiver blocked in recv when the last sender leaves, so it can see
    // senders reach zero and return nothing once the queue is drained.
    void detach()
    {
        if (!m_state)
            return;
        bool last = false;
        {
            std::lock_guard lock(m_state->mutex);
            last = --m_state->senders == 0;
        }
        if (last)
            m_state->ready.notify_all();
        // Dropping the state makes a later detach a no-op.
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <typename T> class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept
        : m_state(std::move(other.m_state))
    {
    }
    Receiver& operator=(Receiver&& other) noexcept
    {
        // Closes the channel currently held before taking over the other one.
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Waits for the next item; nothing once the channel is closed (no sender left) and empty.
    [[nodiscard]] std::optional<T> recv()
    {
        if (!m_state)
            return std::nullopt;
        std::unique_lock lock(m_state->mutex);
        // The predicate also covers spurious wakeups. With no senders left, items still queued are
        // returned one per call before recv returns nothing.
        m_state->ready.wait(lock, [&] { return !m_state->items.empty() || m_state->senders == 0; });
        return pop_locked();
    }

    // The next item if one is waiting.
    [[nodiscard]] std::optional<T> try_recv()
    {
        if (!m_state)
            return std::nullopt;
        std::lock_guard lock(m_state->mutex);
        return pop_locked();
    }

private:
    template <typename U> friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    // The caller must hold the mutex.
    std::optional<T> pop_locked()
    {
        if (m_state->items.empty())
            return std::nullopt;
        std::optional<T> item(std::move(m_state->items.front()));
        m_state->items.pop_front();
        return item;
    }

    // Items not yet taken are discarded. Any later send sees receiver_alive false and returns
    // false.
    void close()
    {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_alive = false;
            m_state->items.clear();
        }
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// The Sender is constructed with the state, so senders is 1 when the pair is returned.
template <typename T> std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return { Sender<T>(state), Receiver<T>(state) };
}

} // namespace reelmint::queue
