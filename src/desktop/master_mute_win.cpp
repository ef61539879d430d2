#include "desktop/master_mute_native.h"
#include "shell/win32_error.h"

#include <windows.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>

#include <cstdio>

namespace qw::native {
namespace {

// The Core Audio identifiers, parsed from their text form so that no import
// library of GUID constants is needed.
constexpr const wchar_t* CLSID_ENUMERATOR_TEXT = L"{BCDE0395-E52F-467C-8E3D-C4579291692E}";
constexpr const wchar_t* IID_ENUMERATOR_TEXT = L"{A95664D2-9614-4F35-A746-DE8DB63617E6}";
constexpr const wchar_t* IID_ENDPOINT_VOLUME_TEXT = L"{5CDF2C82-841E-4546-9722-0CF74078229A}";

std::string describe_hresult(const char* call, HRESULT hr) {
    const std::string text = win32::error_text(static_cast<unsigned long>(hr));
    return std::string(call) + " failed: [HRESULT " + win32::hex_code(static_cast<unsigned long>(hr)) + "]" +
           (text.empty() ? "" : " " + text);
}

// Releases a COM interface pointer when it goes out of scope.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
};

// Balances a successful CoInitialize (S_OK or S_FALSE) when it goes out of scope.
struct ComApartment {
    HRESULT hr = CoInitialize(nullptr);
    ComApartment() = default;
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (hr == S_OK || hr == S_FALSE) CoUninitialize();
    }
};

enum class Step { Ok, Silent, Failed };

// The query logs failure codes of these calls only; the enumerator's creation
// ends it silently.
bool always_logged(const char* call) { return std::string(call) != "CoCreateInstance"; }

struct Endpoint {
    // Declared in release order reversed: the volume interface is released first.
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    ComPtr<IAudioEndpointVolume> volume;
};

// Steps 2 to 4: enumerator, default render device, its endpoint volume.
// `strict`: a non-failure code or a missing object is an error too (the set path).
Step open_endpoint(Endpoint& e, bool strict, std::string& error) {
    CLSID clsid_enumerator{};
    IID iid_enumerator{};
    IID iid_volume{};
    HRESULT hr = CLSIDFromString(CLSID_ENUMERATOR_TEXT, &clsid_enumerator);
    if (SUCCEEDED(hr)) hr = CLSIDFromString(IID_ENUMERATOR_TEXT, &iid_enumerator);
    if (SUCCEEDED(hr)) hr = CLSIDFromString(IID_ENDPOINT_VOLUME_TEXT, &iid_volume);
    if (FAILED(hr)) {
        error = describe_hresult("CLSIDFromString", hr);
        return Step::Failed;
    }

    // A failure code is always an error; a non-failure code other than S_OK or a
    // missing object ends the query silently and fails the set.
    const auto judge = [&](const char* call, HRESULT result, const void* object, const char* missing) {
        if (FAILED(result) && (strict || always_logged(call))) {
            error = describe_hresult(call, result);
            return Step::Failed;
        }
        if (result == S_OK && object) return Step::Ok;
        if (!strict) return Step::Silent;
        error = object ? describe_hresult(call, result) : missing;
        return Step::Failed;
    };

    hr = CoCreateInstance(clsid_enumerator, nullptr, CLSCTX_INPROC_SERVER, iid_enumerator,
                          reinterpret_cast<void**>(&e.enumerator.p));
    Step step = judge("CoCreateInstance", hr, e.enumerator.p, "no audio device enumerator");
    if (step != Step::Ok) return step;

    hr = e.enumerator.p->GetDefaultAudioEndpoint(eRender, eConsole, &e.device.p);
    step = judge("GetDefaultAudioEndpoint", hr, e.device.p, "no default audio output device");
    if (step != Step::Ok) return step;

    hr = e.device.p->Activate(iid_volume, CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&e.volume.p));
    return judge("IMMDevice::Activate", hr, e.volume.p, "no endpoint volume interface");
}

}  // namespace

MuteAnswer query_master_mute() {
    MuteAnswer answer;
    try {
        ComApartment apartment;
        Endpoint endpoint;  // released before the apartment is left
        if (open_endpoint(endpoint, false, answer.error) != Step::Ok) return answer;
        BOOL muted = FALSE;
        const HRESULT hr = endpoint.volume.p->GetMute(&muted);
        if (FAILED(hr)) {
            answer.error = describe_hresult("IAudioEndpointVolume::GetMute", hr);
            return answer;
        }
        answer.value = muted != FALSE;
    } catch (const std::exception& e) {
        answer = MuteAnswer{false, e.what()};
    }
    return answer;
}

MuteAnswer set_master_mute(bool muted) {
    MuteAnswer answer;
    try {
        ComApartment apartment;
        Endpoint endpoint;
        if (open_endpoint(endpoint, true, answer.error) != Step::Ok) return answer;
        const HRESULT hr = endpoint.volume.p->SetMute(muted ? TRUE : FALSE, nullptr);
        if (FAILED(hr)) {
            answer.error = describe_hresult("IAudioEndpointVolume::SetMute", hr);
            return answer;
        }
        answer.value = true;
    } catch (const std::exception& e) {
        answer = MuteAnswer{false, e.what()};
    }
    return answer;
}

}  // namespace qw::native
