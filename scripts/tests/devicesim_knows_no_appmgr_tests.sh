#!/usr/bin/env bash
# The simulated device's folder stands below the manager's tests: the tests
# use its library and fixtures, and nothing in tools/devicesim (sources,
# fixtures, tests or CMake) names the manager's tests or their fixtures.
set -u
cd "$(dirname "$0")/../.."
if found=$(git grep -n -e 'appmgr/tests' -e 'managertest' -e 'managerfixture' -- tools/devicesim); then
  echo "$found" >&2
  echo "devicesim_knows_no_appmgr_tests: the manager's tests belong in appmgr/tests" >&2
  exit 1
fi
exit 0
