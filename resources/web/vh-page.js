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
    // ---- message pages ----
    // Depth-first through element nodes from the body, not into style or
    // script elements.
    function eachElement(visit) {
        var stack = document.body ? [document.body] : [];
        while (stack.length) {
            var node = stack.pop();
            if (visit(node) === false)
                return;
            var name = node.tagName ? node.tagName.toUpperCase() : '';
            if (name === 'STYLE' || name === 'SCRIPT')
                continue;
            for (var i = node.children.length - 1; i >= 0; --i)
                stack.push(node.children[i]);
        }
    }
    // The number of images before the given one in document order.
    vh.imageElementDepth = function (image) {
        var count = 0;
        var found = -1;
        eachElement(function (node) {
            if (node === image) {
                found = count;
                return false;
            }
            if (node.tagName && node.tagName.toUpperCase() === 'IMG')
                ++count;
        });
        return found;
    };
    vh.findTopLevelBlockQuote = function () {
        var quote = null;
        eachElement(function (node) {
            if (node.tagName && node.tagName.toUpperCase() === 'BLOCKQUOTE') {
                quote = node;
                return false;
            }
        });
        return quote;
    };
    function normalisedText(value) {
        return (value || '').replace(/\u00a0/g, ' ').replace(/[\s\r\n]+/g, '');
    }
    // The element that follows the leading quotes: where reading starts.
    vh.quotedTextTarget = function () {
        var quote = vh.findTopLevelBlockQuote();
        if (!quote || !quote.parentNode)
            return null;
        var last = quote;
        var ended = false;
        for (var node = quote.nextSibling; node; node = node.nextSibling) {
            if (node.nodeType === Node.TEXT_NODE || node.nodeType === Node.CDATA_SECTION_NODE) {
                if (normalisedText(node.nodeValue) !== '') {
                    ended = true;
                    break;
                }
            } else if (node.nodeType === Node.ELEMENT_NODE && node.tagName.toUpperCase() === 'BLOCKQUOTE') {
                last = node;
            }
        }
        if (!ended)
            return null;
        for (var after = last.nextSibling; after; after = after.nextSibling)
            if (after.nodeType === Node.ELEMENT_NODE)
                return after;
        return null;
    };
    // Scrolls the element after the leading quotes to the top, keeping
    // lines (target heights) of the quote visible above it; answers whether
    // it scrolled.
    vh.scrollPastQuotedText = function (lines) {
        var doc = document.documentElement;
        var documentHeight = Math.max(doc.scrollHeight, document.body ? document.body.scrollHeight : 0);
        if (documentHeight <= window.innerHeight)
            return false;
        var target = vh.quotedTextTarget();
        if (!target)
            return false;
        var box = target.getBoundingClientRect();
        var top = box.top + window.scrollY;
        if (lines > 0)
            top -= lines * box.height;
        var y = Math.max(0, Math.min(documentHeight - window.innerHeight, top));
        window.scrollTo(window.scrollX, y);
        return true;
    };
    vh.scrollPage = function (direction) {
        window.scrollBy(0, direction * Math.max(1, window.innerHeight * 0.9));
    };
    // Removes the body's first DIV child when it has no child nodes.
    vh.cleanUpEmptyDIV = function () {
        if (!document.body)
            return false;
        for (var i = 0; i < document.body.children.length; ++i) {
            var child = document.body.children[i];
            if (child.tagName.toUpperCase() === 'DIV') {
                if (child.childNodes.length === 0) {
                    child.parentNode.removeChild(child);
                    return true;
                }
                return false;
            }
        }
        return false;
    };
    // What lies at a point of the view, from our own markup only: a file
    // block's index (data-vh-file, which page content cannot carry), and
    // whether the point is on an attachment block (its icon included) or
    // on an image.
    vh.hitTest = function (x, y) {
        var selection = window.getSelection();
        var answer = {selection: !!(selection && !selection.isCollapsed), link: false,
                      attachment: false, image: false, file: -1};
        var element = document.elementFromPoint(x, y);
        if (!element || !element.closest)
            return answer;
        answer.link = !!element.closest('a[href]');
        var block = element.closest('div[data-vh-file]');
        if (block) {
            var index = parseInt(block.getAttribute('data-vh-file'), 10);
            answer.file = isNaN(index) ? -1 : index;
            answer.attachment = block.classList.contains('attachment');
        }
        answer.image = element.tagName.toUpperCase() === 'IMG' && !answer.attachment;
        return answer;
    };
    // Collapses the selection to a caret at its start.
    vh.clearSelection = function () {
        var selection = window.getSelection();
        if (selection && selection.rangeCount > 0 && !selection.isCollapsed)
            selection.collapseToStart();
        return true;
    };
    // The selection as markup (empty without one).
    vh.selectionHTML = function () {
        var selection = window.getSelection();
        if (!selection || selection.rangeCount === 0 || selection.isCollapsed)
            return '';
        var holder = document.createElement('div');
        for (var i = 0; i < selection.rangeCount; ++i)
            holder.appendChild(selection.getRangeAt(i).cloneContents());
        return holder.innerHTML;
    };
    // ---- find in the page: the program keeps the query and the matches;
    // these walk text nodes, wrap and unwrap pieces, and report positions.
    // wrappers: the highlights in the order they were made; the first
    // cleared of them are gone (removal walks forwards with an index: a
    // shift of a long array moves all the rest each time).
    var find = {nodes: [], stack: [], wrappers: [], cleared: 0, wrapperOf: {}};
    var kWrapperStyle = 'display:inline !important;position:static !important;margin:0px !important;' +
        'padding:0px !important;opacity:1.0 !important;float:inherit !important;font:inherit !important;';
    var kCurrentStyle = 'background:rgb(243,232,1) !important;' + kWrapperStyle;
    var kOtherStyle = 'background:rgb(196,196,196) !important;' + kWrapperStyle;
    // Up to budget more text nodes in document order, not inside style or
    // script elements: [values, finished].
    vh.findWalk = function (restart, budget) {
        if (restart) {
            find.nodes = [];
            find.stack = document.body ? [document.body] : [];
        }
        var values = [];
        var seen = 0;
        while (find.stack.length && seen < budget) {
            var node = find.stack.pop();
            ++seen;
            if (node.nodeType === Node.TEXT_NODE || node.nodeType === Node.CDATA_SECTION_NODE) {
                var value = node.nodeValue || '';
                if (value.length) {
                    find.nodes.push(node);
                    values.push(value);
                }
                continue;
            }
            if (node.nodeType !== Node.ELEMENT_NODE)
                continue;
            var name = node.tagName.toUpperCase();
            if (name === 'STYLE' || name === 'SCRIPT')
                continue;
            for (var i = node.childNodes.length - 1; i >= 0; --i)
                find.stack.push(node.childNodes[i]);
        }
        return [values, find.stack.length === 0];
    };
    // The character offset of a boundary point inside a wrapper.
    function offsetInside(wrapper, node, offset) {
        var range = document.createRange();
        range.setStart(wrapper, 0);
        range.setEnd(node, offset);
        return range.toString().length;
    }
    // Removes up to budget highlights; answers how many remain.  A user
    // selection with an end inside a removed wrapper keeps the same
    // characters: that end moves to the text node that replaces it.
    vh.findClear = function (budget) {
        var selection = window.getSelection();
        var ends = null;
        if (selection && selection.rangeCount > 0 && selection.anchorNode)
            ends = {anchor: [selection.anchorNode, selection.anchorOffset],
                    focus: [selection.focusNode, selection.focusOffset], moved: false};
        var done = 0;
        while (find.cleared < find.wrappers.length && done < budget) {
            var entry = find.wrappers[find.cleared];
            find.wrappers[find.cleared] = null;
            ++find.cleared;
            var wrapper = entry.wrapper;
            if (wrapper.parentNode) {
                var replacement = document.createTextNode(entry.text);
                var inside = [];
                if (ends) {
                    ['anchor', 'focus'].forEach(function (end) {
                        var point = ends[end];
                        if (point[0] === wrapper || wrapper.contains(point[0]))
                            inside.push([end, offsetInside(wrapper, point[0], point[1])]);
                    });
                }
                wrapper.parentNode.replaceChild(replacement, wrapper);
                inside.forEach(function (item) {
                    ends[item[0]] = [replacement, Math.min(item[1], entry.text.length)];
                    ends.moved = true;
                });
            }
            ++done;
        }
        if (ends && ends.moved)
            selection.setBaseAndExtent(ends.anchor[0], ends.anchor[1], ends.focus[0], ends.focus[1]);
        if (find.cleared >= find.wrappers.length) {
            find.wrappers = [];
            find.cleared = 0;
            find.wrapperOf = {};
        }
        return find.wrappers.length - find.cleared;
    };
    // Wraps the pieces of walked nodes: [{node, pieces: [[start, length]...], current}].
    vh.findHighlight = function (list) {
        list.forEach(function (item) {
            var text = find.nodes[item.node];
            if (!text || !text.parentNode)
                return;
            var original = text.nodeValue;
            var wrapper = document.createElement('span');
            wrapper.setAttribute('style', kWrapperStyle);
            wrapper.setAttribute('data-vh-find', String(item.node));
            var at = 0;
            item.pieces.forEach(function (piece, index) {
                if (piece[0] > at)
                    wrapper.appendChild(document.createTextNode(original.substring(at, piece[0])));
                var mark = document.createElement('span');
                mark.setAttribute('style', index === item.current ? kCurrentStyle : kOtherStyle);
                if (index === item.current)
                    mark.setAttribute('data-vh-current', '1');
                mark.appendChild(document.createTextNode(original.substr(piece[0], piece[1])));
                wrapper.appendChild(mark);
                at = piece[0] + piece[1];
            });
            if (at < original.length)
                wrapper.appendChild(document.createTextNode(original.substring(at)));
            text.parentNode.replaceChild(wrapper, text);
            find.wrappers.push({wrapper: wrapper, text: original});
            find.wrapperOf[item.node] = wrapper;
        });
        return find.wrappers.length - find.cleared;
    };
    function documentTop(element) {
        return element.getBoundingClientRect().top + window.scrollY;
    }
    // Brings a highlighted node to the middle of the view unless visible.
    vh.findScrollTo = function (node) {
        var wrapper = find.wrapperOf[node];
        if (!wrapper)
            return false;
        var top = documentTop(wrapper);
        if (top >= window.scrollY && top < window.scrollY + window.innerHeight)
            return false;
        var doc = document.documentElement;
        var height = Math.max(doc.scrollHeight, document.body ? document.body.scrollHeight : 0);
        window.scrollTo(window.scrollX, Math.max(0, Math.min(height - window.innerHeight, top - window.innerHeight / 2)));
        return true;
    };
    // The page's own find: moves the selection to the next occurrence.
    // A selection holding another text (the match of a shorter text typed
    // so far) is searched from its start (its end going backwards), so the
    // longer text is found where the shorter one was; the same text again
    // goes on past it.
    vh.findSelect = function (text, caseSensitive, backwards, wrap) {
        var selection = window.getSelection();
        if (selection && selection.rangeCount > 0 && !selection.isCollapsed) {
            var held = selection.toString();
            var same = caseSensitive ? held === text : held.toLowerCase() === text.toLowerCase();
            if (!same) {
                if (backwards)
                    selection.collapseToEnd();
                else
                    selection.collapseToStart();
            }
        }
        return window.find(text, caseSensitive, backwards, wrap, false, false, false);
    };
    // The tops of the highlighted nodes and the document's height, and the
    // scroller's width when the page has one (0: none).
    vh.findTops = function (nodes) {
        var doc = document.documentElement;
        var height = Math.max(doc.scrollHeight, document.body ? document.body.scrollHeight : 0);
        var tops = nodes.map(function (node) {
            var wrapper = find.wrapperOf[node];
            return wrapper ? documentTop(wrapper) : 0;
        });
        return [tops, height, window.innerWidth - doc.clientWidth];
    };
})();
