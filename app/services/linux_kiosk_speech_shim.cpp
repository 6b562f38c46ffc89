// The read-aloud shim: run in every kiosk page after each load. It replaces the page's
// speechSynthesis and SpeechSynthesisUtterance and posts the page's requests as titles
// "lqk-say:" + JSON, numbered so that two equal requests make two different titles; 60 ms later
// it gives the page its own title back unless something else has set one meanwhile.
// The engine hands the player only the last of several titles set in one turn, so requests
// wait in the page and go one at a time, the next once the player has acknowledged the one
// before. A title the page sets in the same turn hides a request from the player: the request
// goes again, less often the longer no word comes, until the player has taken it; the player
// takes each number once.
#include "services/linux_kiosk_speech.hpp"

#include <string>

#include "platform/web_sent_titles.hpp"
#include "platform/web_view.hpp"

namespace lv {

const std::string& KioskSpeech::shimScript() {
  static const std::string script = R"JS(
(function () {
  if (window.__lqKioskSpeech) return;
  window.__lqKioskSpeech = true;
  var prefix = 'lqk-say:';
  var maxTitle = )JS" + std::to_string(kMaxPageTitleLength) + R"JS(;
  var sequence = 0;
  var pageTitle = null;
  var waiting = [], inFlight = null, resendTimer = null, resendDelay = 0;
  function show(message) {
    var text = message.text;
    try {
      var title = document.title;
      if (title.indexOf(prefix) !== 0) pageTitle = title;
      document.title = text;
      )JS" + announceSentTitleScript("text") + R"JS(
      setTimeout(function () {
        try {
          if (document.title === text && pageTitle !== null) document.title = pageTitle;
        } catch (e) {}
      }, 60);
    } catch (e) {}
  }
  function send() {
    if (!inFlight) return;
    show(inFlight);
    resendTimer = setTimeout(function () {
      resendDelay = Math.min(resendDelay * 2, 4000);
      send();
    }, resendDelay);
  }
  function release() {
    if (inFlight || !waiting.length) return;
    inFlight = waiting.shift();
    resendDelay = 250;
    send();
  }
  function done(n) {
    if (!inFlight || !(n >= inFlight.n)) return;
    clearTimeout(resendTimer);
    inFlight = null;
    release();
  }
  window.__lqKioskSpeechAck = function (n) { done(Number(n)); };
  function post(message) {
    try {
      sequence += 1;
      message.n = sequence;
      var text = prefix + JSON.stringify(message);
      if (text.length > maxTitle) {
        console.warn('read-aloud request dropped: ' + text.length + ' characters');
        return;
      }
      // A cancel ends whatever was asked before it: what still waits here need not go first.
      if (message.a === 'cancel') waiting.length = 0;
      waiting.push({text: text, n: sequence});
      release();
    } catch (e) {}
  }
  function nothing() {}
  function textOf(value) { return value === undefined || value === null ? '' : String(value); }
  function Utterance(text) {
    this.text = textOf(text);
    this.lang = '';
    this.rate = 1;
    this.pitch = 1;
    this.volume = 1;
    this.voice = null;
    this.onstart = null;
    this.onend = null;
    this.onerror = null;
    this.onpause = null;
    this.onresume = null;
    this.onboundary = null;
    this.onmark = null;
  }
  Utterance.prototype.addEventListener = nothing;
  Utterance.prototype.removeEventListener = nothing;
  var synthesis = {
    speaking: false,
    pending: false,
    paused: false,
    onvoiceschanged: null,
    speak: function (utterance) {
      if (!utterance) return;
      var lang = utterance.lang || (document.documentElement && document.documentElement.lang) || '';
      var rate = Number(utterance.rate);
      post({a: 'speak', text: textOf(utterance.text), lang: String(lang), rate: !rate || isNaN(rate) ? 1 : rate});
    },
    cancel: function () { post({a: 'cancel'}); },
    pause: nothing,
    resume: nothing,
    getVoices: function () { return []; },
    addEventListener: nothing,
    removeEventListener: nothing
  };
  function install(name, value) {
    try {
      Object.defineProperty(window, name, {value: value, writable: true, configurable: true, enumerable: true});
    } catch (e) {
      try { window[name] = value; } catch (e2) {}
    }
  }
  install('SpeechSynthesisUtterance', Utterance);
  install('speechSynthesis', synthesis);
  post({a: 'ready', replaced: window.speechSynthesis === synthesis});
})();
)JS";
  return script;
}

}  // namespace lv
