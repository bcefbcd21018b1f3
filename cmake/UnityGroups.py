# Puts the sources of a unity build into groups that compile as one file
# each.  Two files share a group only when none of their file-local names
# (anonymous namespace or static) is the same, since one translation unit
# cannot hold both, and when neither file's local names are declared by a
# project header that only the other one brings into the group (a header a
# file includes itself is already compiled beside its local names).  Files
# that include the GLib headers (whose field names clash with Qt's keyword
# macros) compile on their own.  A rough scan of the text that errs on the
# side of keeping files apart.  Files that define macros compile on their
# own too, and groups never mix the files of two programs or libraries.
#
# Usage: UnityGroups.py SOURCE_DIR [GROUP_SIZE] [--only NAME FILE...]
# Prints one line per grouped file: "<group>|<absolute path>".  With
# --only, just the FILEs (one program's sources) are grouped, as the
# groups NAME_0, NAME_1, ...
import collections
import os
import re
import sys

arguments = sys.argv[1:]
only_name, only = None, None
if '--only' in arguments:
    at = arguments.index('--only')
    only_name = arguments[at + 1]
    only = arguments[at + 2:]
    arguments = arguments[:at]
root = arguments[0]
group_size = int(arguments[1]) if len(arguments) > 1 else 16

sources, headers = [], []
for top in ('src', 'tests'):
    for folder, _, names in os.walk(os.path.join(root, top)):
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith('.cpp'):
                sources.append(os.path.relpath(path, root))
            elif name.endswith('.h'):
                headers.append(path)
sources.sort()
if only is not None:
    chosen = {os.path.relpath(os.path.abspath(os.path.join(root, name)), root) for name in only}
    sources = [source for source in sources if source in chosen]

declaration = re.compile(
    r'^(?:static\s+|inline\s+)?(?:constexpr\s+|const\s+|thread_local\s+)*'
    r'[\w:<>,\*&\s]+?[\s\*&](\w+)\s*(?:\(|=|\{|\[|;)')
type_name = re.compile(r'^(?:struct|class|enum(?:\s+class)?|using)\s+(\w+)')
# A function whose return type holds parentheses (std::function<void(int)>).
function_name = re.compile(r'[\s\*&>](\w+)\s*\(')
namespace_alias = re.compile(r'^\s*namespace\s+\w+\s*=')   # may be repeated
glib = re.compile(r'#include\s*<(libsecret|glib)')
macro = re.compile(r'#define\s')
skipped = {'namespace', 'return', 'operator', 'if', 'for', 'while'}


def declared_name(line):
    if namespace_alias.match(line):
        return None
    match = type_name.match(line) or declaration.match(line) or function_name.search(line)
    if match and match.group(1) not in skipped:
        return match.group(1)
    return None


def unindented(line):
    return not line.startswith((' ', '\t', '}', '#', '/'))


def read_lines(path):
    with open(path, errors='replace') as text:
        return text.read().split('\n')


# The top-level names each project header declares.
header_names = {}
for header in headers:
    names = set()
    for line in read_lines(header):
        if unindented(line):
            name = declared_name(line)
            if name:
                names.add(name)
    header_names[os.path.normpath(header)] = names

# The project headers a file brings in, directly or through other headers
# ("#include" resolved beside the file, then in src/ and tests/, the
# targets' include folders).
quoted_include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
direct_includes = {}


def includes_of(path):
    if path not in direct_includes:
        found = []
        for line in read_lines(path):
            match = quoted_include.match(line)
            if not match:
                continue
            for base in (os.path.dirname(path), os.path.join(root, 'src'), os.path.join(root, 'tests')):
                candidate = os.path.normpath(os.path.join(base, match.group(1)))
                if os.path.isfile(candidate):
                    found.append(candidate)
                    break
        direct_includes[path] = found
    return direct_includes[path]


def reached_headers(path):
    seen, pending = set(), list(includes_of(path))
    while pending:
        header = pending.pop()
        if header not in seen:
            seen.add(header)
            pending.extend(includes_of(header))
    return seen


local_names = {}
reached = {}
clashing = {}    # the headers that declare one of a file's local names
alone = set()
for source in sources:
    path = os.path.join(root, source)
    lines = read_lines(path)
    if any(glib.match(line) or macro.match(line) for line in lines):
        alone.add(source)
        continue
    names = set()
    depth, anonymous_depth = 0, None
    for line in lines:
        stripped = line.strip()
        if anonymous_depth is None and re.match(r'^namespace\s*\{', stripped):
            anonymous_depth = depth
        if (anonymous_depth is not None and unindented(line)) or line.startswith('static '):
            name = declared_name(line)
            if name:
                names.add(name)
        depth += line.count('{') - line.count('}')
        if anonymous_depth is not None and depth <= anonymous_depth and '}' in line:
            anonymous_depth = None
    local_names[source] = names
    reached[source] = reached_headers(path)
    clashing[source] = {header for header, declared in header_names.items() if names & declared}


def target_of(source):
    """The kind of a file: the files of one program or library."""
    if only_name is not None:
        return f'{only_name}_'
    parts = source.split('/')
    top, folder = parts[0], parts[1]
    if folder in ('foundation', 'platform'):
        return f'{top}_foundation_'
    if top == 'src' and folder == 'ui':
        return 'src_uikit_' if parts[2] in ('kit', 'common') else 'src_ui_'
    if top == 'tests' and folder == 'ui':
        if source.endswith('WebTest.cpp'):
            return 'tests_uiweb_'
        if parts[2] == 'support' and not source.endswith('Test.cpp'):
            return 'tests_uisupport_'
        return 'tests_ui_'
    if top == 'tests' and folder == 'acceptance':
        return 'tests_acceptance_'
    return f'{top}_engine_'


def fits(source, members, taken, headers_in):
    """Whether source can join a group of members, whose local names are
    taken and whose files bring in headers_in."""
    if taken & local_names[source]:
        return False
    if clashing[source] & (headers_in - reached[source]):
        return False
    return not any(clashing[member] & (reached[source] - reached[member]) for member in members)


# First fit: each file goes into the first group of its kind with room
# that it fits.
groups = collections.defaultdict(list)   # kind -> [(names, headers, files)]
for source in sources:
    if source in alone:
        continue
    kind = target_of(source)
    for taken, headers_in, files in groups[kind]:
        if len(files) < group_size and fits(source, files, taken, headers_in):
            taken |= local_names[source]
            headers_in |= reached[source]
            files.append(source)
            break
    else:
        groups[kind].append((set(local_names[source]), set(reached[source]), [source]))

for kind, entries in sorted(groups.items()):
    for number, (_, _, files) in enumerate(entries):
        for source in files:
            print(f'{kind}{number}|{os.path.join(root, source)}')
