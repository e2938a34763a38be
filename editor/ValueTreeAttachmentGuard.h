#pragma once

// Stops an attachment's own write from echoing back through the other
// direction. Both directions run on the message thread and the echo arrives
// synchronously inside the write, so the guard must say "held" to the very
// call chain that holds it; a std::mutex re-locked by its owner gives no such
// answer (try_lock from the owning thread is undefined), a plain flag does.
class ValueTreeAttachmentGuard
{
public:
    // Holds the guard for one scope when it was free; held() tells whether it did.
    class Scope
    {
    public:
        explicit Scope (ValueTreeAttachmentGuard& guardToUse) noexcept
            : guard (guardToUse), entered (! guardToUse.busy)
        {
            if (entered)
                guard.busy = true;
        }

        ~Scope()
        {
            if (entered)
                guard.busy = false;
        }

        bool held() const noexcept { return entered; }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        ValueTreeAttachmentGuard& guard;
        const bool entered;
    };

private:
    bool busy = false;
};
