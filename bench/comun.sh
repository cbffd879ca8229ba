# Shared by the bench scripts that drive trelvo-cli (sourced): where the
# repository and trelvo-cli are, how a failure is told, and the start every
# run makes: the tools checked and a work folder that goes on exit.
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CLI="${TRELVO_CLI:-$REPO/build/src/cli/trelvo-cli}"

falla() {
  echo "FALLO: $*" >&2
  exit 1
}

# empezar <name>: trelvo-cli, python3 and GNU time are there; $TRABAJO is a
# new folder named after the script.
empezar() {
  [[ -x "$CLI" ]] || falla "build trelvo-cli first (looked for $CLI)"
  for h in python3 /usr/bin/time; do command -v "$h" >/dev/null || falla "$h is required"; done
  TRABAJO="$(mktemp -d "${TMPDIR:-/tmp}/trelvo-$1.XXXXXX")"
  trap 'rm -rf "$TRABAJO"' EXIT
}
