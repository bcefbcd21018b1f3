# Puts the sources of a unity build into groups that compile as one file
# each.  Two files share a group only when none of their file-local names
# (anonymous namespace or static) is the same, since one translation unit
# cannot hold both.  Files whose local names equal a name some header
# declares, and files that include the GLib headers (whose field names clash
# with Qt's keyword macros), compile on their own.  A rough scan of the text
# that errs on the side of keeping files apart.  Files that define macros
# compile on their own too, and groups never mix the files of two programs
# or libraries.
#
# Usage: UnityGroups.py SOURCE_DIR [GROUP_SIZE]
# Prints one line per grouped file: "<group>|<absolute path>".
import collections
import os
import re
import sys

root = sys.argv[1]
group_size = int(sys.argv[2]) if len(sys.argv) > 2 else 16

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


header_names = set()
for header in headers:
    with open(header, errors='replace') as text:
        for line in text:
            if unindented(line):
                name = declared_name(line)
                if name:
                    header_names.add(name)

local_names = {}
alone = set()
for source in sources:
    with open(os.path.join(root, source), errors='replace') as text:
        lines = text.read().split('\n')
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
    if names & header_names:
        alone.add(source)
    local_names[source] = names

def target_of(source):
    top, folder = source.split('/')[:2]
    if folder in ('foundation', 'platform', 'ui'):
        return f'{top}_{folder if folder != "platform" else "foundation"}_'
    return f'{top}_engine_'


# First fit: each file goes into the first group of its folder kind with
# room and no name in common.
groups = collections.defaultdict(list)   # kind -> [(names, files)]
for source in sources:
    if source in alone:
        continue
    kind = target_of(source)
    names = local_names[source]
    for taken, files in groups[kind]:
        if len(files) < group_size and not (taken & names):
            taken |= names
            files.append(source)
            break
    else:
        groups[kind].append((set(names), [source]))

for kind, entries in sorted(groups.items()):
    for number, (_, files) in enumerate(entries):
        for source in files:
            print(f'{kind}{number}|{os.path.join(root, source)}')
