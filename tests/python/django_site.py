"""A minimal Django project for the recorder tests: settings, one URLconf, five views."""

import django
from django.conf import settings
from django.http import HttpResponse, HttpResponseRedirect, JsonResponse
from django.urls import path


def users(request):
    return JsonResponse({"method": request.method, "body": request.body.decode()}, status=200)


def user(request, id):
    if id == "boom":
        raise RuntimeError("view failed")
    return HttpResponse(b"", status=204)


def upload(request):
    # Parsing the form consumes the request stream: Django will not give the raw body afterwards.
    if request.GET.get("parse") == "no":
        return JsonResponse({"length": len(request.body)})
    return JsonResponse({"fields": dict(request.POST.items()),
                         "files": {name: upload.read().decode() for name, upload in request.FILES.items()}})


def login(request):
    # Shaped like a sign-in form view: the form parsed from the body, then a redirect on success.
    if request.POST.get("login") and request.POST.get("password"):
        return HttpResponseRedirect("/users")
    return JsonResponse({"errors": ["login"]}, status=400)


def moved(request):
    return HttpResponseRedirect("/users")


urlpatterns = [path("users", users), path("users/<str:id>", user), path("upload", upload), path("login", login),
               path("moved", moved)]


def configure():
    if not settings.configured:
        settings.configure(
            DEBUG=True,
            ALLOWED_HOSTS=["testserver"],
            ROOT_URLCONF=__name__,
            SECRET_KEY="tests",
            MIDDLEWARE=[],
            INSTALLED_APPS=[],
            DATABASES={},
        )
        django.setup()
