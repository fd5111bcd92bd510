-- wrk script of the service benchmark: posts the sample requests of every
-- mode in turn over keep-alive connections. SAMPLES names the folder of the
-- request files; DELAY_MS, when set, makes each connection wait that long
-- between requests (for a fixed rate below the maximum).
local folder = os.getenv("SAMPLES") or "data/samples"
local delay_ms = tonumber(os.getenv("DELAY_MS") or "0")
local bodies = {}
local listing = io.popen('ls "' .. folder .. '"/*.json')
for name in listing:lines() do
  local file = io.open(name, "rb")
  bodies[#bodies + 1] = file:read("*a")
  file:close()
end
listing:close()

local next_body = 0
function init(args)
  -- Threads start at different requests.
  next_body = math.random(#bodies) - 1
end

function request()
  next_body = next_body % #bodies + 1
  return wrk.format("POST", "/v1/group", {["Content-Type"] = "application/json"}, bodies[next_body])
end

if delay_ms > 0 then
  function delay()
    return delay_ms
  end
end

function done(summary, latency, requests)
  io.stderr:write(string.format("non-2xx or errors: %d\n", summary.errors.status +
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
