-- wrk script: GET bootstrap as the desktop client sends it, with 20 selected instruments, spread over
-- 100 installs. The token is read from QUAYLINE_BENCH_TOKEN.
local selection = "gold,silver,platinum,palladium,copper,wti,brent,natgas,gasoline,spx,ndx,dji,dax,ftse,n225," ..
                  "eurusd,gbpusd,usdjpy,btc,eth"
local token = os.getenv("QUAYLINE_BENCH_TOKEN")
local counter = 0

request = function()
    counter = counter + 1
    local headers = {
        ["Authorization"] = "Bearer " .. token,
        ["X-Peltra-Install-Id"] = "bench-install-" .. (counter % 100),
        ["X-Peltra-Selected-Instruments"] = selection,
    }
    return wrk.format("GET", "/api/v1/app/bootstrap", headers)
end

done = function(summary, latency, requests)
    io.write(string.format("requests/s %.0f, p50 %.2f ms, p99 %.2f ms, errors %d\n",
        summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
        latency:percentile(99) / 1000,
        summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.status +
        summary.errors.timeout))
end
