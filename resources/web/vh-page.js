// The program's script in its pages.  It runs in the application world,
// apart from the page's own scripts, after qwebchannel.js, and reaches the
// program through the channel's "host" object.
(function () {
    'use strict';
    if (window.vh)
        return;
    var vh = {};
    window.vh = vh;
    var pending = [];
    vh.host = null;
    new QWebChannel(qt.webChannelTransport, function (channel) {
        vh.host = channel.objects.host;
        var calls = pending;
        pending = [];
        calls.forEach(function (call) { call(vh.host); });
    });
    function withHost(call) {
        if (vh.host)
            call(vh.host);
        else
            pending.push(call);
    }
    // Reports the next drawn frame: two animation frames, so that the
    // first has been painted when the second begins.
    vh.requestFrameReady = function () {
        requestAnimationFrame(function () {
            requestAnimationFrame(function () {
                withHost(function (host) { host.frameReady(); });
            });
        });
    };
    // The page's text (tests and find read it).
    vh.text = function () { return document.body ? document.body.innerText : ''; };
})();
