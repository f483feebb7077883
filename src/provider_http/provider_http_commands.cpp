/*
 * Binds the two HTTP commands to the registry: each handler takes its arguments from the decoded
 * call, runs the request and wraps the result as a reply.
 */
#include "provider_http/provider_http_commands.h"

#include "app/app_context.h"
#include "framework/reply_of.h"
#include "provider_http/native_fetch_head.h"
#include "provider_http/provider_http_request.h"

namespace halyx {

void bind_provider_http_commands(CommandRegistry& registry) {
  registry.bind("provider_http_request",
                [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
                  auto request = decode_provider_http_request(args.record("req"));
                  if (!request) return fail(request.error());
                  return reply_of(send_provider_http_request(*request));
                },
                {{"req", [](const Json& value) -> Result<void> {
                    // The same decoder runs here only to report a bad record as an argument error;
                    // the handler decodes again to get the request itself.
                    auto request = decode_provider_http_request(value);
                    if (!request) return fail(request.error());
                    return {};
                  }}});
  registry.bind("native_fetch_head", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    // The origin is looked up at each call. Without a state or context the fixed origin applies;
    // an empty origin refuses every URL, as an empty prefix would match them all.
    const auto* maker = context.states.find<MakerOriginState>();
    if (maker == nullptr || maker->context == nullptr)
      return reply_of(native_fetch_head(args.text("url"), args.optional_u64("timeoutMs")));
    const std::string& origin = maker->context->maker_origin;
    if (origin.empty()) return fail("native_fetch_head has no update host in this run");
    return reply_of(fetch_head_under_origin(args.text("url"), args.optional_u64("timeoutMs"), origin));
  });
}

}  // namespace halyx
