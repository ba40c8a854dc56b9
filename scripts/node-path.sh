# Sourced: puts the Node that scripts/setup.sh brought into tools/node/ (when the system's was too old) first on
# the search path, so npm, the page build and the tests all run on it.
_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/node/bin"
if [[ -x $_node_bin/node && :$PATH: != *":$_node_bin:"* ]]; then
  export PATH="$_node_bin:$PATH"
fi
unset _node_bin
